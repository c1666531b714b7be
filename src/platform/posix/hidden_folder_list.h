// Linux services: a folder list without a window, the lister of the folder search and the
// model behind the folder picker.
#pragma once

#include <memory>
#include <string>

#include "platform/controls.h"
#include "platform/posix/folder_reader.h"
#include "platform/posix/search_read_ahead.h"

namespace kestrune::posix {

class HiddenFolderList : public FolderList {
public:
    HiddenFolderList(const DriveTable& Drives, FolderReader& Reader);

    std::string Path() override { return Shown; }
    void SetPath(const std::string& Folder) override;
    int ListCount() override;
    std::string List(int Index) override;
    SubFolderList KeepSubFolders() override;
    void SetVisible(bool) override {}

    /// Tells every folder this list reads to Helpers, which read ahead of the search; null
    /// for none. The reader then takes the listings they make.
    void ReadAheadWith(SearchReadAhead* Helpers) {
        Ahead = Helpers;
        Reader.TakeListingsFrom(Helpers);
    }

private:
    /// The full shown path of a subfolder name.
    std::string Join(const std::string& Name) const;

    const DriveTable& Drives;
    FolderReader& Reader;
    std::string Shown;
    std::string Host;
    std::string Asked;  // the words Shown was opened with, when they name a drive's folder
    std::shared_ptr<const Listing> Open;
    SearchReadAhead* Ahead = nullptr;
};

}  // namespace kestrune::posix
