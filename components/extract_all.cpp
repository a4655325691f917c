#include "components/extract_all.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "codec/unpack_sink.h"
#include "components/component_kinds.h"
#include "components/report_json.h"
#include "components/report_svg.h"
#include "formats/logo_picture.h"
#include "platform/new_files.h"

namespace kesto {

namespace {

// Writes the chunks into a new file as they come, so that no more than one chunk of a module is
// held; a write that fails ends the unpacking.
class NewFileSink : public UnpackSink {
public:
    explicit NewFileSink(int fd) : fd_(fd) {}
    bool take(const uint8_t* bytes, size_t n) override {
        failed = !write_whole(fd_, bytes, n);
        if (!failed) written += n;
        return !failed;
    }

    bool failed = false;
    size_t written = 0;

private:
    int fd_;
};

// What became of a module's files.
struct WrittenModule {
    bool written = false;
    size_t bytes = 0;
};

// Gives "1 thing" or "N things".
std::string counted(size_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// Gives the module's name with the extension swapped.
std::string with_extension(const std::string& name, const char* extension) {
    return name.substr(0, name.rfind('.')) + extension;
}

// Whether the module is a logo that may also come out as a picture.
bool may_have_picture(const ModuleReport& module) { return is_logo_segment(module.load_segment) && module.index != 0; }

// Says why the folder can't be used; gives whether it can.
bool folder_usable(Console& console, const OutputFolder& folder, const std::string& path) {
    const std::string shown = console_name_text(console, path);
    switch (folder.how) {
        case FolderOpening::opened:
        case FolderOpening::created:
            return true;
        case FolderOpening::not_a_folder:
            console_warning(console, shown + " is not a folder; nothing is written.");
            return false;
        case FolderOpening::failed:
            console_warning(console, shown + " folder can't be opened or created; nothing is written.");
            return false;
    }
    return false;
}

// Refuses when one of the names that the extraction may write is taken in the folder: those of the
// modules, of the pictures that their logos may give, and of the manifest.
bool names_free(Console& console, const OutputFolder& folder, const std::string& path,
                const std::vector<ModuleFiles>& files, const ImageReport& report) {
    std::vector<std::string> names;
    for (size_t i = 0; i < files.size(); ++i) {
        names.push_back(files[i].file);
        if (may_have_picture(report.modules[i])) names.push_back(with_extension(files[i].file, ".bmp"));
    }
    names.push_back(kManifestName);
    names.push_back(kMapName);
    for (const std::string& name : names) {
        if (!folder_entry_exists(folder, name)) continue;
        console_warning(console, console_name_text(console, path) + "/" + name + " already exists; nothing is written.");
        return false;
    }
    return true;
}

void print_module_line(Console& console, const ModuleReport& module, const ModuleFiles& files, size_t bytes) {
    console_printf(console, "  %-22s %10zu bytes", files.file.c_str(), bytes);
    if (files.picture) console_write(console, ", picture " + *files.picture);
    if (!files.picture_note.empty()) console_write(console, ", no picture: " + files.picture_note);
    for (const std::string& fault : module.faults) console_write(console, "; " + fault);
    console_write(console, "\n");
}

// Unpacks the module into its new file: a logo through memory, since its picture is made from the
// whole of it, any other module a chunk at a time. Gives what was written, or nothing when a file
// could not be written (unwritten names it); stopped tells that the bound ended the unpacking.
std::optional<WrittenModule> write_module(RunState& run, const OutputFolder& folder, const ModuleReport& module,
                                          ModuleFiles& files, uint64_t& unpack_left, bool& stopped,
                                          std::string& unwritten) {
    unwritten = files.file;
    std::vector<uint8_t> member;
    read_member_bytes(run.image.image_stream.get(), module.offset, module.extent, member);
    Descriptor out = create_new_file(folder, files.file);
    if (out.fd < 0) return std::nullopt;
    const bool logo = may_have_picture(module);
    MemorySink in_memory;
    NewFileSink to_file(out.fd);
    BoundedSink bounded(logo ? static_cast<UnpackSink&>(in_memory) : to_file, unpack_left);
    const UnpackReport unpacked = unpack_member(run.codec, member.data(), member.size(), bounded);
    if (logo) to_file.take(in_memory.data.data(), in_memory.data.size());
    if (!out.close_checked() || to_file.failed) {
        remove_folder_entry(folder, files.file);
        return std::nullopt;
    }
    stopped = unpacked.fault == MemberFault::stopped;
    if (!logo || stopped) return WrittenModule{true, to_file.written};
    LogoPicture picture = logo_picture(in_memory.data);
    if (!picture.refusal.empty()) {
        files.picture_note = picture.refusal;
    } else {
        files.picture = with_extension(files.file, ".bmp");
        if (!write_new_file(folder, *files.picture, picture.bmp.data(), picture.bmp.size())) {
            unwritten = *files.picture;
            return std::nullopt;
        }
    }
    return WrittenModule{true, to_file.written};
}

// Prints the last line: "N modules written, all sound", or the damaged modules and the faults of
// the image as a whole.
void print_summary(Console& console, const ImageReport& report, size_t written) {
    size_t damaged = 0;
    for (const ModuleReport& module : report.modules) {
        if (!module.faults.empty()) ++damaged;
    }
    std::string verdict;
    if (damaged != 0) verdict = std::to_string(damaged) + " damaged";
    if (!report.faults.empty()) {
        verdict += (verdict.empty() ? "" : ", ") + counted(report.faults.size(), "fault", "faults") + " of the image";
    }
    console_write(console, counted(written, "module", "modules") + " written, " +
                               (verdict.empty() ? std::string("all sound") : verdict) + "\n");
}

}  // namespace

std::string module_file_name(const ModuleReport& module) {
    char index[24];
    std::snprintf(index, sizeof index, "%02zu-", module.index);
    std::string name = index + module_kind(module);
    if (const auto slot = module_slot(module.load_segment); slot && module.index != 0) {
        name += '-';
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(*slot)));
    }
    return name + ".bin";
}

ExtractAllEnd extract_all(RunState& run, const ImageReport& report, const std::string& path) {
    Console& console = run.console;
    std::vector<ModuleFiles> files(report.modules.size());
    for (size_t i = 0; i < report.modules.size(); ++i) files[i].file = module_file_name(report.modules[i]);

    // Every name is checked before the folder gets its first file, so that a refusal leaves it as
    // it was.
    const OutputFolder folder = open_output_folder(path);
    if (!folder_usable(console, folder, path)) return ExtractAllEnd::refused;
    if (!names_free(console, folder, path, files, report)) return ExtractAllEnd::refused;

    console_write(console, "Extracting into ");
    console_write(console, console_name_text(console, path));
    console_write(console, (folder.how == FolderOpening::created ? std::string(" (created)") : std::string()) + ":\n");
    std::vector<WrittenModule> written(report.modules.size());
    uint64_t unpack_left = unpack_bound(report.file_size);
    size_t written_count = 0;
    bool stopped = false;
    for (size_t i = 0; i < report.modules.size() && !stopped; ++i) {
        std::string unwritten;
        const std::optional<WrittenModule> module =
            write_module(run, folder, report.modules[i], files[i], unpack_left, stopped, unwritten);
        if (!module) {
            console_warning(console, console_name_text(console, path) + "/" + unwritten + " file can't be written.");
            return ExtractAllEnd::failed;
        }
        written[i] = *module;
        ++written_count;
    }
    // The modules after the one that passed the bound get no file.
    for (size_t i = written_count; i < files.size(); ++i) files[i] = ModuleFiles{};
    const std::string manifest = image_report_json(report, &files);
    if (!write_new_file(folder, kManifestName, reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size())) {
        console_warning(console, console_name_text(console, path) + "/" + kManifestName + " file can't be written.");
        return ExtractAllEnd::failed;
    }
    const std::string map = image_report_svg(report);
    if (!write_new_file(folder, kMapName, reinterpret_cast<const uint8_t*>(map.data()), map.size())) {
        console_warning(console, console_name_text(console, path) + "/" + kMapName + " file can't be written.");
        return ExtractAllEnd::failed;
    }

    for (size_t i = 0; i < written_count; ++i) print_module_line(console, report.modules[i], files[i], written[i].bytes);
    if (stopped) {
        console_printf(console, "  stopped: the modules unpack to more than %llu bytes; %s not written\n",
                       static_cast<unsigned long long>(unpack_bound(report.file_size)),
                       counted(report.modules.size() - written_count, "module", "modules").c_str());
    }
    console_printf(console, "  %s\n  %s\n", kManifestName, kMapName);
    print_summary(console, report, written_count);
    return fault_count(report) == 0 ? ExtractAllEnd::sound : ExtractAllEnd::faults;
}

}  // namespace kesto
