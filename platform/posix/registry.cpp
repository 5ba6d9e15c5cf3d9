// The registry of the Linux build: HKEY_LOCAL_MACHINE as the Wine prefix
// stores it in system.reg ($WINEPREFIX, default ~/.wine), read only, in the
// view that a 32-bit program has of it. A prefix that the layer does not use
// (paths.h: another user's, or for root one that others may write) has
// no registry here, and its reason is the open's status. Only a regular file
// of the prefix's owner, or of root's, is read, and only once it has been
// looked at without effects: a system.reg that is a link, FIFO or device, or
// another user's file, is no registry (kSystemRegNotAFile), and is never
// opened; nor is one of more than 256 MiB (kSystemRegTooLarge). An open that
// finds no registry otherwise (no prefix, no file, a folder, a file that is
// not Wine's registry) fails as for a missing key, ERROR_FILE_NOT_FOUND.
//
// Each open reads that file once (system_reg.cpp) and keeps, with the
// handle, the opened key and the keys below it, so that the subkeys of an
// open key are opened without reading the file again. Nothing is cached between
// opens of keys of HKEY_LOCAL_MACHINE: the file changes whenever Wine saves its
// registry.
//
// The 32-bit view is Wine's: on a prefix marked "#arch=win64", a key that has
// a "Wow6432Node" subkey looks its other subkeys up in there (that is how
// Software\X becomes Software\Wow6432Node\X), and symbolic links (keys marked
// "#link", such as Software\Wow6432Node\Classes, which leads to
// Software\Classes\Wow6432Node) are followed to their targets as written.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "posix/call_or_fail.h"
#include "posix/handle_table.h"
#include "posix/last_error.h"
#include "posix/path_walk.h"
#include "posix/paths.h"
#include "posix/system_reg.h"
#include "posix/unique_fd.h"
#include "posix/utf8.h"
#include "win32.h"

namespace {

using win32::registry::Fold;
using win32::registry::Hive;
using win32::registry::Key;
using win32::registry::kWow6432Node;
using win32::registry::LoadHive;
using win32::registry::SplitPath;
using win32::registry::Step;
using win32::registry::Value;

// Access rights that would change the registry; the view is read only.
constexpr REGSAM kWriteAccess =
    0x0002 /* KEY_SET_VALUE */ | 0x0004 /* KEY_CREATE_SUB_KEY */ |
    0x0020 /* KEY_CREATE_LINK */ | 0x00010000 /* DELETE */ |
    0x00040000 /* WRITE_DAC */ | 0x00080000 /* WRITE_OWNER */ |
    0x10000000 /* GENERIC_ALL */ | 0x40000000 /* GENERIC_WRITE */;

constexpr DWORD kRegLink = 6;

// Links followed in one open before it is given up as a loop.
constexpr int kMaxLinks = 16;

// ---- Text ------------------------------------------------------------------

// Text from system.reg and the callers is UTF-8; keys and values hold
// UTF-16, and a lone surrogate reaches a caller as U+FFFD.
constexpr auto kReplace = win32::LoneSurrogate::kReplace;

std::u16string Utf16FromUtf8(std::string_view text) {
  return win32::Utf16FromUtf8(text, kReplace);
}

std::string Utf8FromUtf16(std::u16string_view units) {
  return win32::Utf8FromUtf16(units, kReplace);
}

// The UTF-16 units of little-endian data; an odd last byte is dropped.
std::u16string Utf16FromBytes(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                              static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return units;
}

// The folded components of a link's target, which names a key of the
// machine ("\Registry\Machine\Software\Classes\AppId"). Nothing for a
// target outside the machine's keys or a link without one.
std::optional<std::vector<std::u16string>> LinkTarget(const Key& link) {
  const std::optional<Value> value = link.FindValue(Fold(u"SymbolicLinkValue"));
  if (!value || value->type != kRegLink) return std::nullopt;
  const std::u16string target = Fold(Utf16FromBytes(value->data));
  constexpr std::u16string_view kMachine = u"\\REGISTRY\\MACHINE";
  if (target.compare(0, kMachine.size(), kMachine) != 0 ||
      (target.size() > kMachine.size() && target[kMachine.size()] != u'\\')) {
    return std::nullopt;
  }
  return SplitPath(std::u16string_view(target).substr(kMachine.size()));
}

// Where a walk through the keys ended.
struct KeyWalk {
  enum Outcome { kFound, kMissing, kLink } outcome = kMissing;
  std::shared_ptr<const Key> key;  // kFound
  std::vector<Step> next;          // kLink: the steps to open instead
};

KeyWalk FollowKeyLink(const Key& link, const std::vector<Step>& steps,
                      size_t rest) {
  KeyWalk walk;
  const auto target = LinkTarget(link);
  if (!target) return walk;
  walk.outcome = KeyWalk::kLink;
  for (const std::u16string& name : *target) walk.next.push_back({name, false});
  walk.next.insert(walk.next.end(), steps.begin() + rest, steps.end());
  return walk;
}

// Walks steps down from key. In the 32-bit view of a 64-bit prefix a key
// with a "Wow6432Node" subkey has its other subkeys looked up in there. A link
// on the way ends the walk with the steps to take from the root instead: its
// target, as written, and the steps after it.
KeyWalk WalkKeys(std::shared_ptr<const Key> key, const std::vector<Step>& steps,
                 bool win64) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (win64 && step.redirect && step.folded != kWow6432Node) {
      if (auto wow = key->Child(kWow6432Node)) {
        if (wow->link) return FollowKeyLink(*wow, steps, i);
        key = std::move(wow);
      }
    }
    auto child = key->Child(step.folded);
    if (!child) return KeyWalk{};
    if (child->link) return FollowKeyLink(*child, steps, i + 1);
    key = std::move(child);
  }
  KeyWalk walk;
  walk.outcome = KeyWalk::kFound;
  walk.key = std::move(key);
  return walk;
}

// An open key: the key with the keys below it, as read when it was opened.
struct OpenKey {
  std::shared_ptr<const Key> key;
  bool win64 = false;  // the file's mark, which its subkeys are opened by
};

// Opens the prefix's system.reg as fd: ERROR_SUCCESS, or why there is no
// registry to read. The file is looked at without effects first, and only
// a regular file of the prefix's owner (or root's) is opened.
LONG OpenSystemReg(win32::UniqueFd& fd) {
  win32::WinePrefix prefix;
  win32::UniqueFd entry;
  struct stat st;
  if (!win32::OpenWinePrefix(prefix) ||
      !win32::LookAt(prefix.folder.get(), "system.reg", entry, st)) {
    const DWORD reason = GetLastError();
    return reason & win32::kRuleBit ? reason : ERROR_FILE_NOT_FOUND;
  }
  if (S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  if (!S_ISREG(st.st_mode) || (st.st_uid != getuid() && st.st_uid != 0)) {
    return win32::kSystemRegNotAFile;
  }
  if (static_cast<size_t>(st.st_size) > win32::registry::kMaxSystemRegBytes) {
    return win32::kSystemRegTooLarge;
  }
  fd = win32::Reopen(entry, O_RDONLY);
  return fd.ok() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Opens the key that steps name from the root, reading system.reg once,
// and once more for each link on the way (its target may be anywhere).
LONG OpenFromRoot(std::vector<Step> steps, OpenKey& out) {
  win32::UniqueFd file;
  const LONG status = OpenSystemReg(file);
  if (status != ERROR_SUCCESS) return status;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::optional<Hive> hive = LoadHive(file.get(), steps);
    if (!hive) return ERROR_FILE_NOT_FOUND;
    KeyWalk walk = WalkKeys(hive->root, steps, hive->win64);
    if (walk.outcome == KeyWalk::kMissing) return ERROR_FILE_NOT_FOUND;
    if (walk.outcome == KeyWalk::kFound) {
      out = {std::move(walk.key), hive->win64};
      return ERROR_SUCCESS;
    }
    steps = std::move(walk.next);
  }
  return ERROR_FILE_NOT_FOUND;
}

// The open keys by handle.
using OpenKeyTable = win32::HandleTable<HKEY, OpenKey>;

OpenKeyTable& OpenKeys() {
  static OpenKeyTable handles;
  return handles;
}

// A copy of the open key of handle, if handle is one.
std::optional<OpenKey> FindOpenKey(HKEY handle) {
  std::optional<OpenKey> found;
  OpenKeys().With(handle, [&](const OpenKey& key) { found = key; });
  return found;
}

// The steps of a subkey path, looked up in the caller's view or not.
std::vector<Step> StepsOf(const char* subkey, bool redirect) {
  std::vector<Step> steps;
  for (std::u16string& name : SplitPath(Utf16FromUtf8(subkey))) {
    steps.push_back({std::move(name), redirect});
  }
  return steps;
}

LONG OpenKeyOf(HKEY parent, LPCSTR subkey, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (access & kWriteAccess) return ERROR_ACCESS_DENIED;
  std::optional<OpenKey> from;
  if (parent != HKEY_LOCAL_MACHINE) {
    from = FindOpenKey(parent);
    if (!from) return ERROR_INVALID_HANDLE;
  }
  if (subkey != nullptr && subkey[0] == '\\') return ERROR_BAD_PATHNAME;
  const bool redirect = !(access & KEY_WOW64_64KEY);
  std::vector<Step> steps = StepsOf(subkey ? subkey : "", redirect);

  if (!from) {
    // The machine's root is the predefined handle itself.
    if (steps.empty()) {
      *result = HKEY_LOCAL_MACHINE;
      return ERROR_SUCCESS;
    }
    OpenKey opened;
    const LONG status = OpenFromRoot(std::move(steps), opened);
    if (status == ERROR_SUCCESS)
      *result = OpenKeys().Add(std::make_unique<OpenKey>(std::move(opened)));
    return status;
  }

  KeyWalk walk = WalkKeys(from->key, steps, from->win64);
  if (walk.outcome == KeyWalk::kMissing) return ERROR_FILE_NOT_FOUND;
  OpenKey opened;
  if (walk.outcome == KeyWalk::kLink) {
    const LONG status = OpenFromRoot(std::move(walk.next), opened);
    if (status != ERROR_SUCCESS) return status;
  } else {
    opened = {std::move(walk.key), from->win64};
  }
  *result = OpenKeys().Add(std::make_unique<OpenKey>(std::move(opened)));
  return ERROR_SUCCESS;
}

LONG QueryValueOf(HKEY handle, LPCSTR name, LPDWORD reserved, LPDWORD type,
                  LPBYTE data, LPDWORD size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::optional<OpenKey> key;
  if (handle != HKEY_LOCAL_MACHINE) {
    key = FindOpenKey(handle);
    if (!key) return ERROR_INVALID_HANDLE;
  }
  // As on Windows: a failed query reports no type, and a size query of a
  // missing value reports size 0.
  if (type != nullptr) *type = REG_NONE;
  if (data == nullptr && size != nullptr) *size = 0;

  // The machine's root holds no values in a Wine prefix.
  if (!key) return ERROR_FILE_NOT_FOUND;
  const std::optional<Value> found =
      key->key->FindValue(Fold(Utf16FromUtf8(name ? name : "")));
  if (!found) return ERROR_FILE_NOT_FOUND;
  const Value& value = *found;

  const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ ||
                    value.type == REG_MULTI_SZ;
  const std::string bytes =
      text ? Utf8FromUtf16(Utf16FromBytes(value.data)) : value.data;
  if (bytes.size() > 0xFFFFFFFFu) return ERROR_OUTOFMEMORY;
  const DWORD needed = static_cast<DWORD>(bytes.size());
  if (type != nullptr) *type = value.type;
  if (data != nullptr) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    memcpy(data, bytes.data(), bytes.size());
    // A string stored without its NUL gets one where the buffer has room,
    // uncounted, as Windows does.
    if (text && needed < *size && (needed == 0 || bytes.back() != '\0')) {
      data[needed] = 0;
    }
  }
  if (size != nullptr) *size = needed;
  return ERROR_SUCCESS;
}

LONG CloseKey(HKEY key) {
  // The predefined root is never closed, as on Windows.
  if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  return OpenKeys().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace

// Running out of memory fails the call.
LONG RegOpenKeyExA(HKEY parent, LPCSTR subkey, DWORD, REGSAM access,
                   PHKEY result) {
  return win32::CallOrFail(ERROR_OUTOFMEMORY, [&] {
    return OpenKeyOf(parent, subkey, access, result);
  });
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD size) {
  return win32::CallOrFail(ERROR_OUTOFMEMORY, [&] {
    return QueryValueOf(key, name, reserved, type, data, size);
  });
}

LONG RegCloseKey(HKEY key) {
  return win32::CallOrFail(ERROR_INVALID_HANDLE, [&] { return CloseKey(key); });
}
