// The simulated machine's script. Its divisions: user actions; message boxes; faults and the
// countdown; the end of the test.
#include "sim/script.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/file_system.h"

namespace kestrune::sim {

namespace {

// Tells whether a box of this style has a button for the reply. It guards both sources of answers:
// entries queued by answer() and replies a responder makes up in show().
bool Offers(MessageStyle Style, Answer Reply) {
    switch (Style) {
    case MessageStyle::OkOnly:
    case MessageStyle::OkCritical:
    case MessageStyle::OkExclamation:
    case MessageStyle::OkInformation: return Reply == Answer::OK;
    case MessageStyle::OkCancelQuestion:
    case MessageStyle::OkCancelInformation: return Reply == Answer::OK || Reply == Answer::Cancel;
    case MessageStyle::YesNoQuestion: return Reply == Answer::Yes || Reply == Answer::No;
    }
    // Reached only by a value outside the enumeration's listed styles; it offers no button, so
    // each reply to it is refused.
    return false;
}

// Where two texts differ, for a readable diff of a box that was not the one expected.
std::string Difference(const std::string& Expected, const std::string& Actual) {
    // Stops at the first mismatch or at the end of the shorter text, so substr below stays in
    // range and yields an empty excerpt there. For "Update A?" against "Update B?" the position is
    // 7, counted from 0, with excerpts "A?" and "B?".
    std::size_t At = 0;
    while (At < Expected.size() && At < Actual.size() && Expected[At] == Actual[At]) ++At;
    return "  expected: \"" + Expected + "\"\n  shown:    \"" + Actual + "\"\n  first difference at character " +
           std::to_string(At) + ": expected \"" + Expected.substr(At, 12) + "\", shown \"" + Actual.substr(At, 12) + "\"\n";
}

}  // namespace

// ---- User actions ----------------------------------------------------------------------------

UserAction Select(int Index) { return {UserAction::Kind::Select, Index, {}, {}}; }
UserAction Select(std::string Text) { return {UserAction::Kind::SelectText, -1, std::move(Text), {}}; }
UserAction ClearSelection() { return {UserAction::Kind::ClearSelection, -1, {}, {}}; }
UserAction ChooseDrive(std::string Letter) { return {UserAction::Kind::ChooseDrive, -1, std::move(Letter), {}}; }
UserAction OpenFolder(std::string Folder) { return {UserAction::Kind::OpenFolder, -1, std::move(Folder), {}}; }
UserAction Do(std::function<void()> Run) { return {UserAction::Kind::Custom, -1, {}, std::move(Run)}; }

// N must be at least 1: 0 marks a conditional event in due(), which would then call the empty
// Condition stored here.
void Script::atYield(int N, UserAction Action) { Events.push_back({N, {}, std::move(Action)}); }

// Yields count from 1, so the 0 stored here matches no yield number and leaves the decision to
// Condition.
void Script::when(std::function<bool()> Condition, UserAction Action) {
    Events.push_back({0, std::move(Condition), std::move(Action)});
}

// Hands out at most one event per call, the earliest scripted one that is due; conditions behind
// it are not evaluated. An event whose yield number has gone by stays queued, and checkFinished
// reports it.
std::optional<UserAction> Script::due(int Yield) {
    const auto Due = std::find_if(Events.begin(), Events.end(), [&](const Pending& P) {
        return P.AtYield == Yield || (P.AtYield == 0 && P.Condition());
    });
    if (Due == Events.end()) return std::nullopt;
    // Copied out first, because erase destroys the element and invalidates Due.
    UserAction Action = Due->Action;
    Events.erase(Due);
    return Action;
}

// ---- Message boxes ---------------------------------------------------------------------------

void Script::answer(std::string Text, MessageStyle Style, std::string Title, Answer Reply, std::function<void()> Then) {
    // Reported without throwing, and the entry is queued all the same, so later boxes keep their
    // places in the script.
    if (!Offers(Style, Reply)) {
        ADD_FAILURE() << "the script answers " << AnswerName(Reply) << " to a box of style " << StyleName(Style)
                      << ", which has no such button: " << Quoted(Text);
    }
    Expected.push_back({std::move(Text), Style, std::move(Title), Reply, std::move(Then)});
}

void Script::respond(std::function<Answer(const Box&)> NewResponder) { Responder = std::move(NewResponder); }

Answer Script::show(const std::string& Text, MessageStyle Style, const std::string& Title) {
    Box This{Text, Style, Title, Answer::OK};
    const std::string Seen = Quoted(Text) + " " + StyleName(Style) + " title " + Quoted(Title);
    // Held as a copy because the callback may script further boxes, and growing Expected could
    // invalidate Wanted.
    std::function<void()> Then;
    if (Next < Expected.size()) {
        const Scripted& Wanted = Expected[Next];
        if (Wanted.Text != Text || Wanted.Style != Style || Wanted.Title != Title) {
            Lines.record(Line::Kind::Box, "box " + Seen + " NOT AS SCRIPTED");
            std::string Why = "message box " + std::to_string(Next + 1) + " is not the one the script expects\n";
            if (Wanted.Text != Text) Why += " text:\n" + Difference(Wanted.Text, Text);
            if (Wanted.Style != Style) Why += std::string(" style: expected ") + StyleName(Wanted.Style) + ", shown " + StyleName(Style) + "\n";
            if (Wanted.Title != Title) Why += " title:\n" + Difference(Wanted.Title, Title);
            // Counts the mismatched box as used before broken throws; otherwise checkFinished
            // would also report it as never shown.
            ++Next;
            broken(Why);
        }
        This.Reply = Wanted.Reply;
        Then = Wanted.Then;
        // Advanced before Then runs, so a box shown from inside the callback meets the next entry
        // and not this one again.
        ++Next;
    } else if (Responder) {
        This.Reply = Responder(This);
        if (!Offers(Style, This.Reply)) broken("the responder answered " + std::string(AnswerName(This.Reply)) + " to " + Seen);
    } else {
        Lines.record(Line::Kind::Box, "box " + Seen + " NOT SCRIPTED");
        broken("a message box that the script does not expect: " + Seen);
    }
    // Recorded before Then, which keeps boxes and transcript lines in order when the callback
    // causes more of them.
    Shown.push_back(This);
    Lines.record(Line::Kind::Box, "box " + Seen + " -> " + AnswerName(This.Reply));
    if (Then) Then();
    return This.Reply;
}

// ADD_FAILURE only notes the failure and lets execution go on, so the throw is what stops show()
// from returning an answer.
void Script::broken(const std::string& Why) {
    ADD_FAILURE() << Why;
    throw ScriptBroken{};
}

// ---- Faults and the countdown ----------------------------------------------------------------

void Script::fail(Op What, std::string Subject, int Number, std::string Description, Times How) {
    Faults.push_back({What, std::move(Subject), Number, std::move(Description), How});
}

// Replaces any earlier countdown and starts afresh. The operation stored in the fault is a filler,
// since strikeFileOperation reads only its number, description and How. N is 1 for the very next
// operation.
void Script::failFileOperation(int N, int Number, std::string Description, Times How) {
    Countdown = Fault{Op::ProbeFile, {}, Number, std::move(Description), How};
    CountdownLeft = N;
    CountdownHit = false;
}

// Throws for the first unspent fault that matches, in scripted order, so a single call uses up one
// Once fault at most and later matches wait for later calls.
void Script::strike(Op What, std::initializer_list<std::string> Subjects) {
    for (Fault& F : Faults) {
        if (F.What != What || F.Spent) continue;
        // Settings and boxes are named by text, everything else by the file it reaches.
        const bool Matches = F.Subject.empty() || std::any_of(Subjects.begin(), Subjects.end(), [&](const std::string& S) {
                                 return What == Op::ReadSetting || What == Op::ShowMessage
                                            ? Folded(S) == Folded(F.Subject)
                                            : Files.identity(S) == Files.identity(F.Subject);
                             });
        if (!Matches) continue;
        // Marked before the throw, as nothing after it runs; the entry stays in the list and is
        // skipped from then on.
        if (F.How == Times::Once) F.Spent = true;
        throw Lines.failure(F.Number, F.Description);
    }
}

void Script::strikeFileOperation(Op What, std::initializer_list<std::string> Subjects) {
    if (Countdown && !(CountdownHit && Countdown->How == Times::Once)) {
        // With N = 3 the count goes 2, 1, 0 and the third operation fails. After the hit the short
        // circuit skips the decrement, so an Always countdown fails each later operation too.
        if (CountdownHit || --CountdownLeft == 0) {
            CountdownHit = true;
            Lines.record(Line::Kind::End, "countdown reached");
            throw Lines.failure(Countdown->Number, Countdown->Description);
        }
    }
    // Reached only when the countdown did not throw, so an operation it fails leaves a matching
    // Once fault unspent.
    strike(What, Subjects);
}

// ---- The end of the test ---------------------------------------------------------------------

void Script::checkFinished() const {
    // Next counts the entries already used, mismatched ones included, so what remains from there
    // on was never reached.
    if (Next < Expected.size()) {
        std::string Missing;
        for (std::size_t Index = Next; Index < Expected.size(); ++Index) {
            Missing += "  " + Quoted(Expected[Index].Text) + " " + StyleName(Expected[Index].Style) + " " +
                       Quoted(Expected[Index].Title) + "\n";
        }
        ADD_FAILURE() << "message boxes that the script expected were never shown:\n" << Missing;
    }
    if (!Events.empty()) {
        ADD_FAILURE() << Events.size() << " scheduled user event(s) were never delivered";
    }
}

void Script::describe(std::ostream& Out) const {
    for (std::size_t Index = Next; Index < Expected.size(); ++Index) {
        Out << "still scripted: " << Quoted(Expected[Index].Text) << "\n";
    }
}

}  // namespace kestrune::sim
