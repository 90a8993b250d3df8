// Text macros: "<%SlideIndex%>", "<%MainImg.IPTC.City%>" and their kin, matched without regard to
// letter case and replaced by the values the owning text object supplies. The file name parts of
// the main picture and the EXIF date and time are cut here from the values the owner gives.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"

#include <functional>
#include <string_view>

class TMTParser;

// Supplies the value of a macro, named in its canonical form; value starts empty.
using TMacroValueProc = std::function<void(TMTParser* parser, const WideString& macro, WideString& value)>;

class TMTParser : public TRefObject {
public:
    TMacroValueProc OnValue;

    // The text with every macro replaced; an empty result becomes " ". Without a value callback
    // an assertion fails.
    void ReplaceMacros(const WideString& text, WideString& result);

private:
    using TCut = WideString (*)(const WideString& value);
    // Replaces every occurrence of macro by the cut answer for source.
    void ReplaceMacro(WideString& text, std::u16string_view macro, std::u16string_view source, TCut cut);
};
