// The words of a command line beside the component options: the run flags that shape a whole run,
// the verbs that name a module by its number or its kind, the inspections, and the help and
// version words.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kesto {

// Flags that stand where /err stands: first, or right after the image name.
enum class RunFlag { err, strict, dry, quiet };

// What the flags ask of the run.
struct RunFlags {
    bool err = false;
    bool strict = false;  // keep the result only when every turn succeeded
    bool dry = false;     // do every turn on the copy, then discard it
    bool quiet = false;   // no banner and no progress dots
};

// Gives the flag the word names, compared with a to z folded.
std::optional<RunFlag> run_flag(std::string_view word);

// Sets the flag in flags.
void set_flag(RunFlags& flags, RunFlag flag);
// Whether flags hold the flag.
bool has_flag(const RunFlags& flags, RunFlag flag);

// The turns that name a module as /d and /json show it: "/get ID [FILE|-]", "/drop ID".
enum class ModuleVerb { get, drop };

// Gives the verb the word names, compared with a to z folded.
std::optional<ModuleVerb> module_verb(std::string_view word);

// The turns that change the image's processor micro code unit by unit: "/ucode FILE" merges the
// file's units, "/ucodeforce FILE" merges them letting older revisions replace newer ones,
// "/ucodedel SIGNATURE[,FLAGS]" takes units out.
enum class MicrocodeVerb { merge, force, remove };

// Gives the micro code verb the word names, compared with a to z folded.
std::optional<MicrocodeVerb> microcode_verb(std::string_view word);

// The inspections, which stand alone after the image name; compared with a to z folded.
enum class Inspection { check, json, extract_all, map, microcode_list };
std::optional<Inspection> inspection_word(std::string_view word);

// What the first argument asks for instead of a run.
enum class InfoRequest { help, version };

// Gives the request of "--help", "-h", "--version" or "-V".
std::optional<InfoRequest> info_request(std::string_view word);

// Whether the word means something to the command line in the place of an option: a component
// option, a flag, a verb or an inspection.
bool is_command_word(std::string_view word);

// Whether a word that stands where an option is expected reads like one: it begins with '/' or '-'.
bool looks_like_option(std::string_view word);

// Every word in option place that the command line knows, in the order the help page shows them:
// the component options, the verbs, the flags and the inspections.
std::vector<std::string_view> command_words();

}  // namespace kesto
