// A key script read straight from a file descriptor, keeping the system's reason when a read fails.
#pragma once

#include <streambuf>
#include <string>

namespace zelvor::runner {

// Reads a descriptor (a file, a pipe, standard input). A failed read ends the text there, and
// error() then gives errno's value (a folder: EISDIR; standard input closed: EBADF).
class ScriptFile : public std::streambuf {
  public:
    explicit ScriptFile(int fd) : fd_(fd) {}
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    int error() const { return error_; }

  protected:
    int_type underflow() override;

  private:
    int fd_;
    int error_ = 0;
    char buffer_[65536];
};

// "REASON" for an errno value, as strerror words it.
std::string systemReason(int error);

}  // namespace zelvor::runner
