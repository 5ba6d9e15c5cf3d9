// Wine's system.reg, read into the keys that one open of the Linux
// registry needs (registry.cpp is the registry itself: the view, links,
// handles and the functions).
#ifndef PLATFORM_POSIX_SYSTEM_REG_H_
#define PLATFORM_POSIX_SYSTEM_REG_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32.h"

namespace win32::registry {

/// A value as stored.
struct Value {
  DWORD type = REG_NONE;
  std::string data;  ///< as stored: strings are UTF-16 (little-endian)
};

/// A key with the keys below it that were read. A link ("#link") stands for
/// the key that its "SymbolicLinkValue" names.
struct Key {
  bool link = false;
  /// By folded name.
  std::map<std::u16string, std::shared_ptr<Key>, std::less<>> children;

  std::shared_ptr<const Key> Child(std::u16string_view folded) const {
    const auto it = children.find(folded);
    return it == children.end() ? nullptr : it->second;
  }

  /// Keeps a value under its folded name; a name given again is the last.
  void AddValue(std::u16string_view folded, DWORD type, std::string_view data);
  /// The value of a folded name, if the key holds one.
  std::optional<Value> FindValue(std::u16string_view folded) const;

 private:
  /// The values one after the other, each as its name's length in units,
  /// its name, its type, its data's length and its data: a dozen bytes more
  /// than name and data, where a tree of values takes a hundred, so that
  /// the memory of a read stays in proportion to the bytes it keeps.
  std::string values_;
};

/// One component of a path to open. Components that the caller names are
/// looked up in the caller's view (redirect); those of a link's target are
/// taken as written.
struct Step {
  std::u16string folded;
  bool redirect;
};

/// The name of the 32-bit view's key, folded.
inline constexpr std::u16string_view kWow6432Node = u"WOW6432NODE";

/// A name in the form in which names compare: case-insensitively, unit by
/// unit in upper case, as the registry compares them.
std::u16string Fold(std::u16string text);

/// The folded components of a key path, separated by backslashes; empty
/// ones are skipped, as the registry skips them.
std::vector<std::u16string> SplitPath(std::u16string_view path);

/// A real prefix's system.reg holds a few MB. A larger file than this is no
/// registry here: what an open keeps takes a few times its bytes in memory.
inline constexpr size_t kMaxSystemRegBytes = size_t{256} << 20;

/// The keys of system.reg that an open of steps can need: those on the way
/// to the key (for the view and the links) and those within it, the latter
/// with their values. A link's target is kept with the link.
struct Hive {
  std::shared_ptr<Key> root = std::make_shared<Key>();
  bool win64 = false;  ///< the file's "#arch=win64" mark
};

/// Reads the system.reg open as fd, from its start, for an open of steps.
/// Nothing when the file cannot be read, holds more than kMaxSystemRegBytes
/// or is not Wine's registry.
/// Whatever cannot be parsed is left out: a key line without its closing
/// bracket drops that key with its values, a value line that does not parse
/// drops that value.
std::optional<Hive> LoadHive(int fd, const std::vector<Step>& steps);

}  // namespace win32::registry

#endif  // PLATFORM_POSIX_SYSTEM_REG_H_
