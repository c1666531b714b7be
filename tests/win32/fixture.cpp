// Test fixtures for the Windows machine.
#include "fixture.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/win32/text.h"

namespace kestrune::win32::testing {
namespace {

// Builds and clears the real folders that the tests work in, with helpers to write, read and mark
// what is inside. Paths come in as narrow strings and are widened before each file call. A
// TempFolder makes its folder when constructed, and its destructor clears the marks first and then
// removes the whole tree.
std::filesystem::path Native(const std::string& Path) { return std::filesystem::path(Widen(Path)); }

void Unmark(const std::filesystem::path& Root) {
    std::error_code Ignored;
    // The root is unmarked even when it is a file; only a folder is then walked.
    SetFileAttributesW(Root.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!std::filesystem::is_directory(Root, Ignored)) return;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root, Ignored)) {
        SetFileAttributesW(Entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

}  // namespace

TempFolder::TempFolder() {
    wchar_t Base[MAX_PATH + 1];
    DWORD Length = GetTempPathW(MAX_PATH + 1, Base);
    if (Length == 0) throw std::runtime_error("no temporary folder");
    static unsigned Serial = 0;
    // The process id keeps test programs running at the same time apart, and the serial keeps
    // folders within one program apart. GetTempPathW ends its path with a backslash, so none is
    // added.
    std::wstring Folder = std::wstring(Base, Length) + L"kestrune-test-" +
                          std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++Serial);
    // An earlier process with the same id may have left a folder of this name.
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    Path_ = Narrow(Folder);
}

TempFolder::~TempFolder() {
    std::error_code Ignored;
    // Windows refuses to delete a file marked read-only, so the marks go first.
    Unmark(Native(Path_));
    std::filesystem::remove_all(Native(Path_), Ignored);
}

void WriteFile(const std::string& Path, const std::string& Contents) {
    std::ofstream Out(Native(Path), std::ios::binary | std::ios::trunc);
    Out << Contents;
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Native(Path), std::ios::binary);
    // A missing file gives this text instead of an exception, so a comparison shows it.
    if (!In) return "<missing>";
    std::ostringstream Contents;
    Contents << In.rdbuf();
    return Contents.str();
}

bool Exists(const std::string& Path) {
    return GetFileAttributesW(Widen(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeFolder(const std::string& Path) { std::filesystem::create_directories(Native(Path)); }

void Mark(const std::string& Path, unsigned long Marks) {
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is dropped before marks are added: 0x80
    // with read-only (0x1) becomes 0x1, not 0x81.
    SetFileAttributesW(Widen(Path).c_str(), (Attributes(Path) & ~static_cast<unsigned long>(FILE_ATTRIBUTE_NORMAL)) | Marks);
}

unsigned long Attributes(const std::string& Path) {
    return GetFileAttributesW(Widen(Path).c_str());
}

}  // namespace kestrune::win32::testing
