// What the simulated machine showed and was asked to do, line by line, for a failing test to
// print; and the names under which it shows message box styles and answers.
#pragma once

#include <string>
#include <vector>

#include "platform/services.h"

namespace kestrune::sim {

/// One line of what the machine showed or was asked to do.
struct Line {
    enum class Kind { Box, Label, Window, List, Control, User, Yield, End };
    Kind What;
    std::string Text;
};

class Transcript {
public:
    void record(Line::Kind What, std::string Text) { Lines.push_back({What, std::move(Text)}); }
    /// Records a failure that the machine raises, and returns it to be thrown.
    OperationError failure(int Number, std::string Description) {
        record(Line::Kind::End, "failure: error " + std::to_string(Number) + " - " + Description);
        return OperationError(Number, std::move(Description));
    }
    const std::vector<Line>& all() const { return Lines; }
    std::vector<std::string> lines(Line::Kind What) const {
        std::vector<std::string> Texts;
        for (const Line& L : Lines) {
            if (L.What == What) Texts.push_back(L.Text);
        }
        return Texts;
    }

private:
    std::vector<Line> Lines;
};

inline std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

inline const char* StyleName(MessageStyle Style) {
    switch (Style) {
    case MessageStyle::OkOnly: return "OkOnly(0)";
    case MessageStyle::OkCritical: return "OkCritical(16)";
    case MessageStyle::OkCancelQuestion: return "OkCancelQuestion(33)";
    case MessageStyle::YesNoQuestion: return "YesNoQuestion(36)";
    case MessageStyle::OkExclamation: return "OkExclamation(48)";
    case MessageStyle::OkInformation: return "OkInformation(64)";
    case MessageStyle::OkCancelInformation: return "OkCancelInformation(65)";
    }
    return "unknown style";
}

inline const char* AnswerName(Answer Reply) {
    switch (Reply) {
    case Answer::OK: return "OK";
    case Answer::Cancel: return "Cancel";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    }
    return "?";
}

}  // namespace kestrune::sim
