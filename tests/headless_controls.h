// Controls that draw nothing, for running the real folder search outside a window: the
// benchmark drivers and the machines' search tests. Given a log, they write into it what a
// window would show ("visit FOLDER", "label TEXT", "found FOLDER"); without one they only keep
// what the search reads back.
#pragma once

#include <string>
#include <vector>

#include "platform/controls.h"
#include "ui/layout.h"

namespace kestrune::headless {

using Log = std::vector<std::string>;

struct NoWindow : Window {
    void Hide() override {}
    void Show() override {}
    void Move(int, int) override {}
    void Repaint() override {}
    WindowState State() override { return WindowState::Normal; }
    double Width() override { return 0; }
    double Height() override { return 0; }
    void SetTitle(const std::string&) override {}
    double ScreenWidth() override { return 0; }
    double ScreenHeight() override { return 0; }
};

struct LoggedLabel : Label {
    explicit LoggedLabel(Log* Into = nullptr) : Out(Into) {}
    void SetText(const std::string& Text) override {
        if (Out != nullptr) Out->push_back("label " + Text);
    }
    Log* Out;
};

struct PlainButton : Button {
    std::string Text = Caption::StopSearch;
    std::string Caption() override { return Text; }
    void SetCaption(const std::string& Caption) override { Text = Caption; }
};

/// The location list: entries in the order added, always visible, nothing ever selected.
struct LoggedList : ListBox {
    explicit LoggedList(Log* Into = nullptr) : Out(Into) {}
    void AddItem(const std::string& Entry) override {
        Items.push_back(Entry);
        if (Out != nullptr) Out->push_back("found " + Entry);
    }
    int ListCount() override { return static_cast<int>(Items.size()); }
    std::string List(int Index) override { return Items.at(static_cast<std::size_t>(Index)); }
    bool Visible() override { return true; }
    void SetVisible(bool) override {}
    int ListIndex() override { return -1; }
    void SetListIndex(int) override {}
    std::string Text() override { return ""; }
    void SetText(const std::string&) override {}
    std::vector<std::string> Items;
    Log* Out;
};

/// A drive list of drive c: alone.
struct OneDrive : DriveList {
    int ListCount() override { return 1; }
    std::string List(int) override { return "c:"; }
    std::string Drive() override { return "c:"; }
    void SetVisible(bool) override {}
};

/// A machine's folder list that logs each folder the search points it at.
struct LoggedFolderList : FolderList {
    LoggedFolderList(FolderList& Real, Log& Into) : Lister(Real), Out(Into) {}
    std::string Path() override { return Lister.Path(); }
    void SetPath(const std::string& Folder) override {
        Out.push_back("visit " + Folder);
        Lister.SetPath(Folder);
    }
    int ListCount() override { return Lister.ListCount(); }
    std::string List(int Index) override { return Lister.List(Index); }
    void SetVisible(bool) override {}
    FolderList& Lister;
    Log& Out;
};

/// Everything of the window but the two folder lists.
struct Controls {
    explicit Controls(Log* Into = nullptr) : Found(Into), SearchLabel(Into), StatusLabel(Into) {}
    FormControls With(FolderList& Finder, FolderList& Picker) {
        return FormControls{Form, Finder, Picker, Expert, Abort, Drives, Found, SearchLabel, StatusLabel};
    }
    NoWindow Form;
    PlainButton Expert, Abort;
    OneDrive Drives;
    LoggedList Found;
    LoggedLabel SearchLabel, StatusLabel;
};

}  // namespace kestrune::headless
