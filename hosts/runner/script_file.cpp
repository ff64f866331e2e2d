// Reading a key script from a descriptor.
#include "hosts/runner/script_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelvor::runner {

ScriptFile::int_type ScriptFile::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
        ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n > 0) {
            setg(buffer_, buffer_, buffer_ + n);
            return traits_type::to_int_type(buffer_[0]);
        }
        if (n == 0) return traits_type::eof();
        if (errno == EINTR) continue;
        error_ = errno;  // the script ends here; the reader asks error() afterwards
        return traits_type::eof();
    }
}

std::string systemReason(int error) {
    return std::strerror(error);
}

}  // namespace zelvor::runner
