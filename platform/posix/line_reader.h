// Lines of a file, read front to back through a buffer.
#ifndef PLATFORM_POSIX_LINE_READER_H_
#define PLATFORM_POSIX_LINE_READER_H_

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace win32 {

/// Lines of a file read through a buffer, so that a line that is not wanted
/// costs no memory however long it is.
class LineReader {
 public:
  /// Reads the file open as fd from where it stands; a line longer than
  /// max_line_bytes stands as its first byte alone. More than max_bytes in
  /// all fail the read.
  LineReader(int fd, size_t max_line_bytes, size_t max_bytes)
      : fd_(fd), max_line_bytes_(max_line_bytes), max_bytes_(max_bytes) {}

  /// The next line, without its line end (LF or CR LF), into line, or
  /// dropped when line is null. False at the end of the file or on a read
  /// error.
  bool Next(std::string* line) {
    if (line != nullptr) line->clear();
    bool any = false;
    bool cut = false;  // the line was too long, and stands as its first byte
    for (;;) {
      if (pos_ == end_ && !Fill()) break;
      any = true;
      const char* start = buffer_ + pos_;
      const size_t available = end_ - pos_;
      const void* newline = memchr(start, '\n', available);
      const size_t length =
          newline ? static_cast<const char*>(newline) - start : available;
      if (line != nullptr) {
        if (line->size() + length > max_line_bytes_) {
          const char first = line->empty() ? *start : (*line)[0];
          line->assign(1, first);
          line = nullptr;  // the rest is passed over
          cut = true;
        } else {
          line->append(start, length);
        }
      }
      pos_ += length;
      if (newline) {
        ++pos_;
        break;
      }
    }
    if (!cut && line != nullptr && !line->empty() && line->back() == '\r') {
      line->pop_back();
    }
    return any && !failed_;
  }

  /// The first byte of the next line, or -1 at the end of the file.
  int Peek() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }

  bool failed() const { return failed_; }

 private:
  bool Fill() {
    if (failed_) return false;
    ssize_t n;
    do {
      n = read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) failed_ = true;
    if (n > 0) read_ += static_cast<size_t>(n);
    if (read_ > max_bytes_) failed_ = true;
    if (failed_) n = 0;
    pos_ = 0;
    end_ = n > 0 ? static_cast<size_t>(n) : 0;
    return n > 0;
  }

  int fd_;
  size_t max_line_bytes_;
  size_t max_bytes_;
  size_t read_ = 0;
  char buffer_[1 << 16];
  size_t pos_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
};

}  // namespace win32

#endif  // PLATFORM_POSIX_LINE_READER_H_
