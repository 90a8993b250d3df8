#include "show/VrxActionTypes.h"

#include "base/zpStringUtils.h"
#include "base/zvByteString.h"

#include <string_view>

namespace {

struct TCommand {
    std::u16string_view Word;
    TVrxActionKind Kind;
};

// Whole texts, in the order they are tried.
constexpr TCommand kPlainCommands[] = {
    {u"exit", akExit},
    {u"prevslide", akPrevSlide},
    {u"nextslide", akNextSlide},
    {u"help", akHelp},
    {u"pause", akPause},
    {u"print", akPrint},
    {u"gotofirstslide", akGoToSlide},
    {u"stop", akStop},
    {u"closedialog", akExitCode1},
    {u"saveslide", akSaveSlide},
    {u"changeprinter", akChangePrinter},
};

// Prefixes whose argument is quoted: the quotes and ")" are cut off by position.
constexpr TCommand kQuotedCommands[] = {
    {u"openwebsite(", akOpenUrl},
    {u"writeemail(", akSendMail},
    {u"runapp(", akRunApp},
    {u"runappandexit(", akRunAppAndExit},
    {u"runpresentation(", akOpenShow},
    {u"runpresentationandreturn(", akOpenShowAndReturn},
    {u"opendialog(", akShowDialog},
};

constexpr std::u16string_view kGoToSlide = u"gotoslide(";

// The text between first (inclusive) and the last `tail` characters; empty when nothing is left.
WideString Cut(const WideString& text, size_t first, size_t tail) {
    if (text.size() < first + tail)
        return WideString();
    return text.substr(first, text.size() - first - tail);
}

} // namespace

TVrxActionKind ParseActionCode(const WideString& text, WideString& argument) {
    argument.clear();
    const WideString lower = LowerCase(text);
    for (const TCommand& command : kPlainCommands)
        if (lower == command.Word)
            return command.Kind;
    if (lower.starts_with(kGoToSlide)) {
        argument = Cut(text, kGoToSlide.size(), 1);
        return akGoToSlide;
    }
    for (const TCommand& command : kQuotedCommands)
        if (lower.starts_with(command.Word)) {
            argument = Cut(text, command.Word.size() + 1, 2);
            return command.Kind;
        }
    return akNone;
}

TVrxActionInfo ParseActionText(const WideString& text) {
    WideString argument;
    const TVrxActionKind kind = ParseActionCode(text, argument);
    // "gotoslide(" with a number goes to that slide; with anything else the slide is looked up by
    // the text (value -1). "gotofirstslide" keeps value 0.
    const bool numbered = kind == akGoToSlide && LowerCase(text).starts_with(kGoToSlide);
    return MakeActionInfo(kind, numbered ? WideToByteString(argument).ToIntDef(-1) : 0, argument);
}

TVrxActionInfo MakeActionInfo(TVrxActionKind kind, int32_t value, const WideString& text) {
    return TVrxActionInfo{kind, value, text};
}
