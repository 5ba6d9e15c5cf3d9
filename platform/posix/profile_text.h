// The text of a profile (INI) file: what its lines mean, where a section or
// a key lies in it, what a write changes and the lists of names. The
// reading and writing rules are kept in profile_text.cpp; profile.cpp
// reaches the file, turns its bytes into this text and back, and hands out
// what is found here.
#ifndef PLATFORM_POSIX_PROFILE_TEXT_H_
#define PLATFORM_POSIX_PROFILE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace win32 {

/// s without the blanks (space, TAB, VT, FF) at its ends, or at its front.
std::string_view Trim(std::string_view s);
std::string_view TrimLeft(std::string_view s);

/// The value of key in the first section of the name, both trimmed; none
/// when there is no such section, key, or key line with '='.
std::optional<std::string_view> FindValue(std::string_view text,
                                          std::string_view section,
                                          std::string_view key);

/// The names of every section, each ended by a NUL.
std::string SectionNames(std::string_view text);

/// The names of the keys of the first section of the name (untrimmed),
/// each ended by a NUL; empty when there is no such section.
std::string KeyNames(std::string_view text, std::string_view section);

/// Applies a write to text: key set to value, or deleted without a value,
/// or without a key the section deleted. False when the text stays as it
/// is, and the file need not be written.
bool Edit(std::string& text, std::string_view section,
          std::optional<std::string_view> key,
          std::optional<std::string_view> value);

/// Whether a key written with these names and value would read back as
/// written and leave the file's other lines as they are.
bool ReadsBack(std::string_view section, std::string_view key,
               std::optional<std::string_view> value);

}  // namespace win32

#endif  // PLATFORM_POSIX_PROFILE_TEXT_H_
