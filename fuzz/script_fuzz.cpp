// Fuzzes the key-script reader of zelvor2-headless: any text either parses into commands that
// make sense or is refused with the number of a line it has.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/common/script.h"

using namespace zelvor;
using namespace zelvor::headless;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> screens = {"intro",  "shop", "options", "arena",
                                                     "result", "quiz", "credits"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (char c : text) lines += c == '\n';
    std::istringstream in(text);
    try {
        std::vector<Command> commands = parseScript(in, screens);
        int last = 0;
        for (const Command& c : commands) {
            if (c.line <= last || c.line > lines) std::abort();
            last = c.line;
            if (c.ms < 0 || c.ms > kMaxScriptMs) std::abort();
            switch (c.kind) {
                case CommandKind::Hold:
                    if (c.keys.size() != 1) std::abort();
                    break;
                case CommandKind::Keys:
                case CommandKind::Wait:
                    break;
                case CommandKind::Until: {
                    bool known = false;
                    for (const std::string& s : screens) known |= s == c.arg;
                    if (!known) std::abort();
                    break;
                }
                case CommandKind::Shot:
                case CommandKind::State:
                case CommandKind::Text:
                    if (c.arg.empty()) std::abort();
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
