// Test fixtures for the Windows machine: a fresh temporary folder and small file helpers.
#pragma once

#include <filesystem>
#include <string>

namespace kestrune::win32::testing {

/// A folder of its own under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// The folder as the core spells paths, without a trailing backslash.
    const std::string& Path() const { return Path_; }
    /// Path + "\" + Name.
    std::string operator/(const std::string& Name) const { return Path_ + "\\" + Name; }

private:
    std::string Path_;
};

void WriteFile(const std::string& Path, const std::string& Contents);
std::string ReadFile(const std::string& Path);
bool Exists(const std::string& Path);
void MakeFolder(const std::string& Path);
/// Adds Windows attribute marks (FILE_ATTRIBUTE_...) to a file or folder.
void Mark(const std::string& Path, unsigned long Attributes);
unsigned long Attributes(const std::string& Path);

}  // namespace kestrune::win32::testing
