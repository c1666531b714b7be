// Tests of the elevation pieces: the rights check, the start of an elevated program, the
// internal argument that the elevated update step is started with, and who else may change
// the folder that the step writes.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/errors.h"
#include "platform/win32/elevation.h"
#include "platform/win32/folder_rights.h"
#include "platform/win32/text.h"
#include "platform/win32/windows_services.h"

namespace kestrune::win32 {
namespace {

using testing::MakeFolder;
using testing::Mark;
using testing::TempFolder;
using testing::WriteFile;

TEST(UserMayReplaceTest, OnlyRightsCountNotMarksOrHolds) {
    TempFolder Folder;
    WriteFile(Folder / "ABC.mdb", "old");
    WriteFile(Folder / "read-only.mdb", "old");
    Mark(Folder / "read-only.mdb", FILE_ATTRIBUTE_READONLY);
    WriteFile(Folder / "held.mdb", "old");
    // Held as a running database program holds its database: no sharing of deletion.
    HANDLE Held = CreateFileW(Widen(Folder / "held.mdb").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    for (const char* Name : {"ABC.mdb", "read-only.mdb", "held.mdb", "ABCdat.ktn"}) {
        EXPECT_TRUE(UserMayReplace(FullPath(Widen(Folder / Name)))) << Name;
    }
    CloseHandle(Held);
    try {
        UserMayReplace(FullPath(Widen(Folder / "missing\\ABC.mdb")));
        ADD_FAILURE() << "a folder that is not there has no rights to check";
    } catch (const OperationError& Failure) {
        EXPECT_TRUE(Failure.Number == ErrorNumber::PathNotFound || Failure.Number == ErrorNumber::FileNotFound)
            << Failure.Number;
    }
}

TEST(ElevatedArgumentTest, TheRequestComesBackAsItWasSent) {
    const std::pair<const wchar_t*, const wchar_t*> Requests[] = {
        {L"ABC", L"c:\\program files\\kestrune\\"},
        {L"ABC", L"C:\\Program Files (x86)\\Kestrune"},  // names begin with the set name
        {L"A B", L"d:\\"},
        {L"ABC", L"\\\\server\\share\\kestrune\\"},
        {L"ABC", L"c:\\Pr\u00f6gramme\\\u5de5\\"},
    };
    for (const auto& [Set, Folder] : Requests) {
        const std::optional<ElevatedRequest> Request = ElevatedRequestIn(ElevatedArguments(Set, Folder));
        ASSERT_TRUE(Request.has_value()) << Narrow(Folder);
        EXPECT_EQ(Request->SetName, Narrow(Set));
        EXPECT_EQ(Request->Folder, Narrow(Folder));
    }
}

TEST(ElevatedArgumentTest, AnOrdinaryCommandLineIsNoRequest) {
    for (const wchar_t* Arguments : {L"", L"ABC 3", L"ABC", L" /kestrune-elevated-update ABC|c:\\k\\", L"/kestrune ABC|c:\\k\\"}) {
        EXPECT_FALSE(ElevatedRequestIn(Arguments).has_value()) << Narrow(Arguments);
    }
}

TEST(ElevatedArgumentTest, AMalformedRequestIsRefused) {
    const std::wstring Marker = L"/kestrune-elevated-update ";
    const std::wstring Malformed[] = {
        L"/kestrune-elevated-update",
        L"/kestrune-elevated-updateABC|c:\\k\\",
        Marker + L"ABC",                        // no folder
        Marker + L"|c:\\k\\",                   // no set name
        Marker + L"ABC|",
        Marker + L"ABC|kestrune\\",             // relative: the elevated step starts elsewhere
        Marker + L"ABC|c:kestrune\\",           // the drive's current folder
        Marker + L"ABC|\\kestrune\\",           // the current drive's root
        Marker + L"ABC|c:\\k\\..\\windows\\",
        Marker + L"ABC|c:\\k\\.\\x\\",
        Marker + L"ABC|c:\\k\\\\x\\",
        Marker + L"ABC|c:\\k/x\\",
        Marker + L"ABC|c:\\k\\ABC.mdb:stream\\",
        Marker + L"ABC|c:\\k\\*\\",
        Marker + L"ABC|c:\\k|x\\",
        Marker + L"ABC|\\\\?\\c:\\k\\",
        Marker + L"ABC|\\\\.\\pipe\\k\\",
        Marker + L"ABC|\\\\server",
        Marker + L"AB\nC|c:\\k\\",
        Marker + L"ABC|c:\\k\x01\\",
        Marker + L"ABC|c:\\k\xd800\\",          // no text: an unpaired surrogate
        Marker + std::wstring(300, L'A') + L"|c:\\k\\",
    };
    for (const std::wstring& Arguments : Malformed) {
        try {
            const std::optional<ElevatedRequest> Request = ElevatedRequestIn(Arguments);
            ADD_FAILURE() << Narrow(Arguments) << " was taken for set " << (Request ? Request->SetName : "(none)")
                          << " in " << (Request ? Request->Folder : "(none)");
        } catch (const OperationError& Failure) {
            EXPECT_EQ(Failure.Number, ErrorNumber::BadFileName) << Narrow(Arguments);
            EXPECT_NE(Failure.Description.find("internal argument"), std::string::npos);
        }
    }
}

// Whether System checks who else may change a folder it holds: under Wine every folder is its
// user's own, so the elevated step refuses any.
bool ChecksFolderRights(WindowsServices& System) {
    TempFolder Folder;
    try {
        System.HoldFolder(Folder.Path());
        return false;
    } catch (const OperationError& Failure) {
        EXPECT_NE(Failure.Description.find("may be changed by users without administrator rights"), std::string::npos)
            << Failure.Description;
        return true;
    }
}

// The step's start checks, in order; a refusal leaves the program unheld and the machine an
// ordinary one. Windows without SetDefaultDllDirectories is what RestrictDllSearch's false
// stands for: Wine always has the function.
TEST(ElevatedStartTest, EachCheckRefusesBeforeAnythingAfterItIsDone) {
    const std::wstring Request = L"/kestrune-elevated-update ABC|c:\\apps\\kestrune\\";
    const std::wstring Malformed = L"/kestrune-elevated-update ABC|c:\\apps\\kestrune\\..\\..\\windows\\";
    const std::string MalformedText =
        "error 52 - The updater's internal argument is malformed: the folder is not a plain full path.";
    const std::string DllText =
        "error 75 - This Windows cannot keep programs from loading DLLs from outside System32 "
        "(SetDefaultDllDirectories is missing), so the update does not run with administrator rights";
    struct Case {
        const char* What;
        std::wstring Arguments;
        bool SystemDllsOnly;
        bool HoldFails;
        const char* Refusal;  // nullptr: the start goes on
        bool Held;
        bool Step;
    };
    const Case Cases[] = {
        {"all fine", Request, true, false, nullptr, true, true},
        {"an ordinary start, DLL search not restricted", L"ABC 3", false, false, nullptr, false, false},
        {"malformed", Malformed, true, false, MalformedText.c_str(), false, false},
        {"malformed, DLL search not restricted", Malformed, false, false, MalformedText.c_str(), false, false},
        {"DLL search not restricted", Request, false, false, DllText.c_str(), false, false},
        {"DLL search not restricted, program not holdable", Request, false, true, DllText.c_str(), false, false},
        {"program not holdable", Request, true, true, "error 75 - held elsewhere", true, false},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.What);
        WindowsServices System;
        bool Held = false;
        const auto Hold = [&] {
            Held = true;
            if (Each.HoldFails) throw OperationError(ErrorNumber::PathAccessError, "held elsewhere");
        };
        try {
            const std::optional<ElevatedRequest> Started =
                StartElevatedStep(Each.Arguments, Each.SystemDllsOnly, Hold, System);
            EXPECT_EQ(Each.Refusal, nullptr) << "the start went on";
            EXPECT_EQ(Started.has_value(), Each.Step);
            if (Started) {
                EXPECT_EQ(Started->SetName, "ABC");
                EXPECT_EQ(Started->Folder, "c:\\apps\\kestrune\\");
            }
        } catch (const OperationError& Refused) {
            EXPECT_EQ(ErrorText(Refused), Each.Refusal == nullptr ? "(no refusal)" : Each.Refusal);
        }
        EXPECT_EQ(Held, Each.Held);
        EXPECT_EQ(ChecksFolderRights(System), Each.Step);
    }
}

// Wine has no administrators' prompt: the "runas" verb starts the program at once. The start,
// the wait and the exit code are what can be shown here.
TEST(RunElevatedTest, WaitsForTheProgramAndGivesItsExitCode) {
    wchar_t System[MAX_PATH + 1];
    ASSERT_NE(GetSystemDirectoryW(System, MAX_PATH + 1), 0u);
    const std::wstring Shell = std::wstring(System) + L"\\cmd.exe";
    TempFolder Folder;
    const std::string Marker = Folder / "ran.txt";
    const std::optional<unsigned long> Code =
        RunElevated(Shell, L"/c echo ran>\"" + Widen(Marker) + L"\" & exit 7", nullptr);
    ASSERT_TRUE(Code.has_value());
    EXPECT_EQ(*Code, 7u);
    EXPECT_TRUE(testing::Exists(Marker)) << "the program had finished when the wait ended";
    try {
        RunElevated(std::wstring(System) + L"\\no-such-program.exe", L"", nullptr);
        ADD_FAILURE() << "a program that is not there started";
    } catch (const OperationError& Failure) {
        EXPECT_EQ(Failure.Number, ErrorNumber::FileNotFound);
    }
}

// A security descriptor in SDDL, as a test writes it.
class Descriptor {
public:
    explicit Descriptor(const std::wstring& Sddl) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl.c_str(), SDDL_REVISION_1, &Made, nullptr)) {
            ADD_FAILURE() << "not SDDL: " << Narrow(Sddl);
        }
    }
    ~Descriptor() { LocalFree(Made); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    PSECURITY_DESCRIPTOR Get() const { return Made; }

private:
    PSECURITY_DESCRIPTOR Made = nullptr;
};

const std::wstring Installer = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const std::wstring Ann = L"S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(FolderRightsTest, OnlyAdministratorsMayChangeOrReplaceTheFolder) {
    struct Case {
        const char* What;
        FolderPlace Place;
        std::wstring Sddl;
        const wchar_t* Refused;  // the account that may change it, or nullptr
        const char* Right = "";
    };
    // A folder as the system installs Program Files, and a drive's root as the system sets
    // it up: every signed-in user may make folders in it (this folder only), and gets the
    // right to change what they make there (handed down only).
    const std::wstring ProgramFiles =
        L"O:" + Installer + L"D:PAI(A;;FA;;;" + Installer + L")(A;CIIO;GA;;;" + Installer +
        L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
        L"(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;S-1-15-2-1)(A;OICIIO;GXGR;;;S-1-15-2-1)";
    const std::wstring DriveRoot = L"O:" + Installer +
                                   L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)"
                                   L"(A;;0x4;;;AU)(A;OICIIO;GA;;;CO)";
    // A folder that an administrator made in the root and locked down: what it inherited
    // from the root, without the users' right to change it.
    const std::wstring LockedDown = L"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
    const Case Cases[] = {
        {"Program Files", FolderPlace::Target, ProgramFiles, nullptr},
        {"Program Files above", FolderPlace::Above, ProgramFiles, nullptr},
        {"a drive's root above", FolderPlace::Above, DriveRoot, nullptr},
        {"a drive's root itself", FolderPlace::Target, DriveRoot, L"S-1-5-11", "may add files or folders to"},
        {"a locked-down folder", FolderPlace::Target, LockedDown, nullptr},
        {"users may modify (inherited)", FolderPlace::Target,
         L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;OICIID;0x1301bf;;;BU)", L"S-1-5-32-545", "may remove or rename"},
        {"users may modify, above", FolderPlace::Above, L"O:BAD:AI(A;ID;FA;;;BA)(A;OICIID;0x1301bf;;;BU)",
         L"S-1-5-32-545", "may remove or rename"},
        {"a user owns it", FolderPlace::Target, L"O:" + Ann + L"D:P(A;;FA;;;BA)(A;;FA;;;SY)", Ann.c_str(), "owns"},
        {"a user owns a folder above", FolderPlace::Above, L"O:" + Ann + L"D:P(A;;FA;;;BA)", Ann.c_str(), "owns"},
        {"the users' group owns it", FolderPlace::Target, L"O:BUD:P(A;;FA;;;BA)", L"S-1-5-32-545", "owns"},
        {"users may remove entries above", FolderPlace::Above, L"O:BAD:P(A;;FA;;;BA)(A;;0x1200e9;;;BU)",
         L"S-1-5-32-545", "may remove or rename the folders in"},
        {"users may remove entries", FolderPlace::Target, L"O:BAD:P(A;;FA;;;BA)(A;;0x1200e9;;;BU)", L"S-1-5-32-545",
         "may remove files or folders from"},
        {"a user may add files", FolderPlace::Target, L"O:BAD:P(A;;FA;;;BA)(A;;0x2;;;" + Ann + L")", Ann.c_str(),
         "may add files or folders to"},
        {"everyone may write (generic)", FolderPlace::Target, L"O:BAD:P(A;;FA;;;BA)(A;;GW;;;WD)", L"S-1-1-0",
         "may add files or folders to"},
        {"users may write above, adding names only", FolderPlace::Above, L"O:BAD:P(A;;FA;;;BA)(A;;GW;;;BU)", nullptr},
        {"users have every right (generic)", FolderPlace::Above, L"O:BAD:P(A;;GA;;;AU)", L"S-1-5-11",
         "may change the permissions of"},
        {"users may change the permissions above", FolderPlace::Above, L"O:BAD:P(A;;FA;;;BA)(A;;0x40000;;;BU)",
         L"S-1-5-32-545", "may change the permissions of"},
        {"users may take ownership above", FolderPlace::Above, L"O:BAD:P(A;;FA;;;BA)(A;;0x80000;;;BU)",
         L"S-1-5-32-545", "may take ownership of"},
        {"users may remove a folder above", FolderPlace::Above, L"O:BAD:P(A;;FA;;;BA)(A;;0x10000;;;BU)",
         L"S-1-5-32-545", "may remove or rename"},
        {"inherit-only for users", FolderPlace::Target, L"O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;BU)", nullptr},
        {"creator owner on the folder itself", FolderPlace::Target, L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;CO)", nullptr},
        {"owner rights, a trusted owner", FolderPlace::Target, L"O:SYD:P(A;;FA;;;OW)", nullptr},
        {"owner rights, a user owns it", FolderPlace::Target, L"O:" + Ann + L"D:P(A;;0x1200a9;;;OW)", Ann.c_str(), "owns"},
        // A refusal before the grant would keep the users out; refusals are not weighed.
        {"users refused, then allowed", FolderPlace::Target, L"O:BAD:P(D;;FA;;;BU)(A;;FA;;;BA)(A;;FA;;;BU)",
         L"S-1-5-32-545"},
        {"an empty access list", FolderPlace::Target, L"O:BAD:P", nullptr},
        {"no owner given", FolderPlace::Target, L"D:P(A;;FA;;;BA)", L""},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.What);
        const Descriptor Security(Each.Sddl);
        const std::optional<UntrustedRight> Right = UntrustedRightIn(Security.Get(), Each.Place);
        if (Each.Refused == nullptr) {
            EXPECT_FALSE(Right.has_value()) << Narrow(Right->Sid) << " " << Right->What;
            continue;
        }
        ASSERT_TRUE(Right.has_value());
        EXPECT_EQ(Narrow(Right->Sid), Narrow(Each.Refused));
        EXPECT_NE(Right->What.find(Each.Right), std::string::npos) << Right->What;
    }

    // No access list at all lets everyone do everything. (Wine reads "D:NO_ACCESS_CONTROL" as
    // an empty list, so this one is made by hand.)
    SECURITY_DESCRIPTOR Open;
    ASSERT_TRUE(InitializeSecurityDescriptor(&Open, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&Open, TRUE, nullptr, FALSE));
    const Descriptor Administrators(L"O:BA");
    PSID Owner = nullptr;
    BOOL Defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(Administrators.Get(), &Owner, &Defaulted));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&Open, Owner, FALSE));
    for (FolderPlace Place : {FolderPlace::Target, FolderPlace::Above}) {
        const std::optional<UntrustedRight> Right = UntrustedRightIn(&Open, Place);
        ASSERT_TRUE(Right.has_value());
        EXPECT_EQ(Right->Sid, L"S-1-1-0");
    }
}

// Sets Sddl's owner and access list on the folder Path, not handing down any other.
void Protect(const std::string& Path, const std::wstring& Sddl) {
    const Descriptor Security(Sddl);
    BOOL Present = FALSE, Defaulted = FALSE;
    PACL Dacl = nullptr;
    PSID Owner = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(Security.Get(), &Present, &Dacl, &Defaulted));
    ASSERT_TRUE(GetSecurityDescriptorOwner(Security.Get(), &Owner, &Defaulted));
    std::wstring Name = Widen(Path);
    const DWORD Code = SetNamedSecurityInfoW(Name.data(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                 PROTECTED_DACL_SECURITY_INFORMATION,
                                             Owner, nullptr, Dacl, nullptr);
    ASSERT_EQ(Code, static_cast<DWORD>(ERROR_SUCCESS)) << Path;
}

HANDLE OpenFolder(const std::string& Path) {
    return CreateFileW(Widen(Path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// On a real folder the owner and the access list are read through the held handle, and the
// refusal names the folder and who may change it. Wine neither keeps the security that a
// program sets on a folder (the call succeeds and changes nothing) nor shows any but its
// own: every folder is owned by the user who runs Wine, with full control for that user and
// SYSTEM and reading for everyone. There the folder is refused for its owner.
TEST(FolderRightsTest, ARealFolderThatUsersMayChangeIsRefused) {
    TempFolder Folder;
    const std::string Install = Folder / "kestrune";
    MakeFolder(Install);
    Protect(Install, L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;BU)");
    PSECURITY_DESCRIPTOR Kept = nullptr;
    PSID Owner = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(Widen(Install).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &Owner, nullptr,
                                    nullptr, nullptr, &Kept),
              static_cast<DWORD>(ERROR_SUCCESS));
    const bool Protected = IsWellKnownSid(Owner, WinBuiltinAdministratorsSid);
    LocalFree(Kept);
    wchar_t User[256];
    DWORD Size = 256;
    ASSERT_TRUE(GetUserNameW(User, &Size));
    std::string Who = "Users may remove or rename ";
    if (!Protected) Who = std::string(1, '\\').append(Narrow(User)).append(" owns ");

    HANDLE Held = OpenFolder(Install);
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    try {
        RefuseFolderOthersMayChange(Held, Install + "\\");
        ADD_FAILURE() << "a folder that users may change was taken";
    } catch (const OperationError& Failure) {
        EXPECT_EQ(Failure.Number, ErrorNumber::PathAccessError);
        EXPECT_EQ(Failure.Description.rfind(Install + "\\ may be changed by users without administrator rights (", 0), 0u)
            << Failure.Description;
        EXPECT_NE(Failure.Description.find(Who + Install + "\\), so the update with administrator rights does not "
                                           "write there"),
                  std::string::npos)
            << Failure.Description;
    }
    CloseHandle(Held);
}

// Only the step with administrator rights asks who else may change the folder it holds;
// under Wine every folder is its user's own, so there the step refuses any folder.
TEST(FolderRightsTest, OnlyTheElevatedStepRefusesAFolderOthersMayChange) {
    TempFolder Folder;
    WindowsServices Ordinary;
    EXPECT_NO_THROW(Ordinary.HoldFolder(Folder.Path()));
    WindowsServices Step;
    Step.RunAsElevatedStep();
    try {
        Step.HoldFolder(Folder.Path());
        ADD_FAILURE() << "the step held a folder that its user may change";
    } catch (const OperationError& Failure) {
        EXPECT_EQ(Failure.Number, ErrorNumber::PathAccessError);
        EXPECT_NE(Failure.Description.find("may be changed by users without administrator rights"), std::string::npos)
            << Failure.Description;
    }
}

// The name every updater of a folder locks, after the folder's identity.
std::wstring LockNameOf(const std::string& Folder) {
    HANDLE Held = OpenFolder(Folder);
    BY_HANDLE_FILE_INFORMATION Info{};
    EXPECT_TRUE(GetFileInformationByHandle(Held, &Info));
    CloseHandle(Held);
    wchar_t Name[96];
    wsprintfW(Name, L"Global\\kestrune-update-%08lx-%08lx%08lx", Info.dwVolumeSerialNumber, Info.nFileIndexHigh,
              Info.nFileIndexLow);
    return Name;
}

// Another updater, of any user, opens the lock to wait for it and release it, and nobody may
// change who may; a name that someone made first and keeps from this user stops the update
// instead of letting it run without the lock.
TEST(UpdateLockTest, EveryUpdaterMayTakeItAndNobodyMayTurnItAgainstThem) {
    TempFolder Folder;
    const std::wstring Name = LockNameOf(Folder.Path());
    WindowsServices System;
    {
        std::unique_ptr<HeldFolder> Held = System.HoldFolder(Folder.Path());
        HANDLE Other = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, Name.c_str());
        EXPECT_NE(Other, nullptr) << "another updater could not open the lock";
        if (Other != nullptr) {
            EXPECT_EQ(WaitForSingleObject(Other, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the lock was free while held";
            CloseHandle(Other);
        }
        // Its list gives nobody the right to change it, and OWNER RIGHTS takes that right from
        // its owner. Windows then refuses even reading the list; Wine ignores OWNER RIGHTS and
        // gives the owner both, so the list is checked as it reads there.
        HANDLE Reader = OpenSemaphoreW(READ_CONTROL, FALSE, Name.c_str());
        if (Reader != nullptr) {
            PSECURITY_DESCRIPTOR Security = nullptr;
            PACL Dacl = nullptr;
            ASSERT_EQ(GetSecurityInfo(Reader, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &Dacl,
                                      nullptr, &Security),
                      static_cast<DWORD>(ERROR_SUCCESS));
            ASSERT_NE(Dacl, nullptr);
            bool OwnerLimited = false;
            for (DWORD Index = 0; Index < Dacl->AceCount; ++Index) {
                void* Entry = nullptr;
                ASSERT_TRUE(GetAce(Dacl, Index, &Entry));
                const auto* Ace = static_cast<const ACCESS_ALLOWED_ACE*>(Entry);
                ASSERT_EQ(Ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
                EXPECT_EQ(Ace->Mask & (WRITE_DAC | WRITE_OWNER | DELETE), 0u);
                OwnerLimited = OwnerLimited || IsWellKnownSid(const_cast<DWORD*>(&Ace->SidStart), WinCreatorOwnerRightsSid);
            }
            EXPECT_TRUE(OwnerLimited);
            LocalFree(Security);
            CloseHandle(Reader);
        }
    }

    const Descriptor Closed(L"D:P");
    SECURITY_ATTRIBUTES Attributes{sizeof(Attributes), Closed.Get(), FALSE};
    HANDLE Planted = CreateSemaphoreW(&Attributes, 1, 1, Name.c_str());
    ASSERT_NE(Planted, nullptr);
    try {
        System.HoldFolder(Folder.Path());
        ADD_FAILURE() << "the folder was held without its lock";
    } catch (const OperationError& Failure) {
        EXPECT_EQ(Failure.Number, ErrorNumber::PathAccessError);
        EXPECT_EQ(Failure.Description.rfind("The lock that keeps two updates of " + Folder.Path() + "\\ apart (", 0), 0u)
            << Failure.Description;
    }
    CloseHandle(Planted);
}

}  // namespace
}  // namespace kestrune::win32
