#include "components/extract_all.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "components/logo_picture.h"
#include "components/report_json.h"
#include "components/report_svg.h"
#include "platform/new_files.h"

namespace kesto {

namespace {

// One file to write: its name and its bytes.
struct PlannedFile {
    std::string name;
    const std::vector<uint8_t>* bytes;
};

// Gives the module's name with the extension swapped.
std::string with_extension(const std::string& name, const char* extension) {
    return name.substr(0, name.rfind('.')) + extension;
}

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

void print_module_line(Console& console, const ModuleReport& module, const ModuleFiles& files) {
    console_printf(console, "  %-22s %10zu bytes", files.file.c_str(), module.data.size());
    if (files.picture) console_write(console, ", picture " + *files.picture);
    if (!files.picture_note.empty()) console_write(console, ", no picture: " + files.picture_note);
    for (const std::string& fault : module.faults) console_write(console, "; " + fault);
    console_write(console, "\n");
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

ExtractAllEnd extract_all(Console& console, const ImageReport& report, const std::string& path) {
    // Everything is made before the folder is touched, so that a refusal leaves it as it was.
    std::vector<ModuleFiles> files(report.modules.size());
    std::vector<std::vector<uint8_t>> pictures(report.modules.size());
    std::vector<PlannedFile> planned;
    for (size_t i = 0; i < report.modules.size(); ++i) {
        const ModuleReport& module = report.modules[i];
        files[i].file = module_file_name(module);
        planned.push_back({files[i].file, &module.data});
        if (!is_logo_segment(module.load_segment) || module.index == 0) continue;
        LogoPicture picture = logo_picture(module.data);
        if (!picture.refusal.empty()) {
            files[i].picture_note = picture.refusal;
            continue;
        }
        pictures[i] = std::move(picture.bmp);
        files[i].picture = with_extension(files[i].file, ".bmp");
        planned.push_back({*files[i].picture, &pictures[i]});
    }
    const std::string manifest_text = image_report_json(report, &files);
    const std::vector<uint8_t> manifest(manifest_text.begin(), manifest_text.end());
    planned.push_back({kManifestName, &manifest});
    const std::string map_text = image_report_svg(report);
    const std::vector<uint8_t> map(map_text.begin(), map_text.end());
    planned.push_back({kMapName, &map});

    const OutputFolder folder = open_output_folder(path);
    if (!folder_usable(console, folder, path)) return ExtractAllEnd::refused;
    for (const PlannedFile& file : planned) {
        if (!folder_entry_exists(folder, file.name)) continue;
        console_warning(console, console_name_text(console, path) + "/" + file.name +
                                     " already exists; nothing is written.");
        return ExtractAllEnd::refused;
    }

    console_write(console, "Extracting into ");
    console_write(console, console_name_text(console, path));
    console_write(console, (folder.how == FolderOpening::created ? std::string(" (created)") : std::string()) + ":\n");
    for (const PlannedFile& file : planned) {
        if (write_new_file(folder, file.name, file.bytes->data(), file.bytes->size())) continue;
        console_warning(console, console_name_text(console, path) + "/" + file.name + " file can't be written.");
        return ExtractAllEnd::failed;
    }
    size_t damaged = 0;
    for (size_t i = 0; i < report.modules.size(); ++i) {
        print_module_line(console, report.modules[i], files[i]);
        if (!report.modules[i].faults.empty()) ++damaged;
    }
    console_printf(console, "  %s\n  %s\n", kManifestName, kMapName);
    console_printf(console, "%zu modules written, ", report.modules.size());
    if (damaged == 0) {
        console_write(console, "all sound\n");
        return ExtractAllEnd::sound;
    }
    console_printf(console, "%zu damaged\n", damaged);
    return ExtractAllEnd::damaged;
}

}  // namespace kesto
