// What the file's properties show for defpatch.exe, read with the
// platform's version functions, and its manifest, as the system reads it
// when it starts the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "scoped_temp_dir.h"

namespace {

// A path of the build machine as the program sees it under Wine.
std::string WindowsPath(const char* unix_path) {
  std::string path = std::string("Z:") + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string ExePath() { return WindowsPath(DEFPATCH_EXE); }

TEST(FileVersion, DescribesTheProgram) {
  const std::string exe = ExePath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
  ASSERT_NE(0u, size);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\",
                             reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
  EXPECT_EQ(0x000D0000u, fixed->dwProductVersionMS);
  EXPECT_EQ(0x00050000u, fixed->dwProductVersionLS);
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);

  const struct {
    const char* key;
    const char* value;
  } strings[] = {
      {"CompanyName", "Orvalle, inc."},
      {"FileDescription", "Fennagle search definition patch"},
      {"FileVersion", "1.0"},
      {"OriginalFilename", "defpatch.exe"},
      {"ProductVersion", "13.05"},
  };
  for (const auto& s : strings) {
    SCOPED_TRACE(s.key);
    char* value = nullptr;
    const std::string query =
        std::string("\\StringFileInfo\\040904b0\\") + s.key;
    ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(),
                               reinterpret_cast<void**>(&value), &length));
    EXPECT_STREQ(s.value, value);
  }
}

// The manifest's data, from the program file as the loader finds it: the
// one in English (United States) under CREATEPROCESS_MANIFEST_RESOURCE_ID.
std::string ManifestResource(const std::string& exe) {
  HMODULE module =
      LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return "";
  std::string text;
  HRSRC found =
      FindResourceExA(module, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1),
                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  HGLOBAL data = found ? LoadResource(module, found) : nullptr;
  if (data != nullptr) {
    const char* bytes = static_cast<const char*>(LockResource(data));
    text.assign(bytes, SizeofResource(module, found));
  }
  FreeLibrary(module);
  return text;
}

// The activation context that the system makes of the program's manifest
// when it starts it.
class Manifest : public ::testing::Test {
 protected:
  void SetUp() override {
    ACTCTXA request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = exe_.c_str();
    request.lpResourceName = MAKEINTRESOURCEA(1);
    context_ = CreateActCtxA(&request);
    ASSERT_NE(INVALID_HANDLE_VALUE, context_)
        << "the manifest does not parse: error " << GetLastError();
  }
  void TearDown() override {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }

  const std::string exe_ = ExePath();
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST_F(Manifest, IsTheCommittedFile) {
  const std::string committed = ReadFileBytes(WindowsPath(DEFPATCH_MANIFEST));
  ASSERT_FALSE(committed.empty()) << "the manifest was not read";
  EXPECT_EQ(committed, ManifestResource(exe_));
}

// No elevation prompt and no redirection of writes: the program runs with
// the rights of the user who starts it.
TEST_F(Manifest, RunsWithTheCallersRights) {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  SIZE_T size = 0;
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr,
                           RunlevelInformationInActivationContext, &level,
                           sizeof level, &size));
  EXPECT_EQ(ACTCTX_RUN_LEVEL_AS_INVOKER, level.RunLevel);
  EXPECT_EQ(0u, level.UiAccess);
}

// The compatibility list as the system hands it out since Windows 10 1903:
// each element with the version tested last, which MinGW's header lacks.
struct CompatibilityElement {
  GUID id;
  ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
  ULONGLONG max_version_tested;
};
struct CompatibilityInformation {
  DWORD count;
  CompatibilityElement elements[1];
};

std::string GuidText(const GUID& id) {
  wchar_t text[40] = L"";
  StringFromGUID2(id, text, 40);
  return std::string(text, text + wcslen(text));
}

// Windows runs a program that declares none of these in the compatibility
// mode of Vista, whatever version it is.
TEST_F(Manifest, DeclaresVistaToWindows10And11) {
  SIZE_T size = 0;
  QueryActCtxW(0, context_, nullptr,
               CompatibilityInformationInActivationContext, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr,
                           CompatibilityInformationInActivationContext,
                           buffer.data(), buffer.size(), &size));
  const auto* info =
      reinterpret_cast<const CompatibilityInformation*>(buffer.data());
  ASSERT_EQ(offsetof(CompatibilityInformation, elements) +
                info->count * sizeof(CompatibilityElement),
            size);
  std::set<std::string> systems;
  for (DWORD i = 0; i < info->count; ++i) {
    EXPECT_EQ(ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS, info->elements[i].type);
    systems.insert(GuidText(info->elements[i].id));
  }
  const std::set<std::string> expected = {
      "{E2011457-1546-43C5-A5FE-008DEEE3D3F0}",  // Vista
      "{35138B9A-5D96-4FBD-8E2D-A2440225F93A}",  // 7
      "{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}",  // 8
      "{1F676C76-80E1-4239-95BB-83D0F6D0DA78}",  // 8.1
      "{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}",  // 10 and 11
  };
  EXPECT_EQ(expected, systems);
}

// The program reads and writes search.ini in the system's ANSI code page,
// as the host application does: it does not ask for UTF-8.
TEST_F(Manifest, KeepsTheSystemsCodePage) {
  wchar_t value[64] = L"";
  SIZE_T size = 0;
  EXPECT_FALSE(QueryActCtxSettingsW(
      0, context_, L"http://schemas.microsoft.com/SMI/2019/WindowsSettings",
      L"activeCodePage", value, 64, &size))
      << "asks for code page " << std::string(value, value + wcslen(value));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SXS_KEY_NOT_FOUND), GetLastError());
}

}  // namespace
