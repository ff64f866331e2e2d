// Fuzzes the key-script reader of zelvor2-headless: any text either parses into commands that
// make sense or is refused with the number of a line it has.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/common/script.h"
#include "platform/machine.h"

using namespace zelvor;
using namespace zelvor::common;

// Counts the lines of the input on its own, has readScript parse the same text, then holds the
// outcome against that count. A Script is checked command by command, a ScriptError by its line
// and message. A broken rule calls std::abort, which ends the process on the input at fault;
// otherwise 0 is returned. Exceptions of other types are not caught here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> screens = {"intro",  "shop", "options", "arena",
                                                     "result", "quiz", "credits"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Lines end in LF, CR LF or CR, as the reader counts them.
    int64_t lines = 1;
    for (size_t i = 0; i < text.size(); ++i)
        lines +=
            text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    std::istringstream in(text);
    try {
        Script script = readScript(in, screens);
        const auto& commands = script.commands;
        if (!script.screenHash.empty()) {
            if (script.screenHash.size() != 16) std::abort();
            for (char h : script.screenHash)
                if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f'))) std::abort();
        }
        if (script.hasTimeOfDay && script.timeOfDay >= 24u * 360000u) std::abort();
        int64_t last = 0;
        for (const Command& c : commands) {
            if (c.line <= last || c.line > lines) std::abort();
            last = c.line;
            if (c.ms() < 0 || c.ms() > kMaxScriptMs) std::abort();
            switch (c.kind) {
                case CommandKind::Hold:
                case CommandKind::Down:
                case CommandKind::Up:
                    if (script.keys(c).size() != 1) std::abort();
                    break;
                case CommandKind::Keys:
                    break;
                case CommandKind::Wait:
                    // A wait may hold part of a millisecond: the division drops it, and the rest
                    // must equal ms().
                    if (c.ns() < 0 || c.ns() / kNsPerMs != c.ms()) std::abort();
                    break;
                case CommandKind::Exit:
                    // The program's code, and the last command.
                    if (c.code() < 0 || c.code() > 255 || &c != &commands.back()) std::abort();
                    break;
                case CommandKind::Until: {
                    bool known = false;
                    // The name must match exactly one that readScript was given.
                    for (const std::string& s : screens) known |= s == script.arg(c);
                    if (!known) std::abort();
                    break;
                }
                case CommandKind::Shot:
                case CommandKind::State:
                case CommandKind::Text:
                    if (script.arg(c).empty()) std::abort();
                    break;
                default:
                    std::abort();
            }
        }
    } catch (const ScriptError& e) {
        if (e.line < 1 || e.line > lines || e.message.empty()) std::abort();
    }
    return 0;
}
