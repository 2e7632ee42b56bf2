#pragma once

#include <QString>

// A GST identification number: a state code of two digits, ten characters of the holder's PAN
// (or of the other registrations the scheme numbers), an entity character, a fourteenth
// character ("Z" for regular taxpayers) and a check character over the fourteen before it.
class Gstin {
public:
    // What was typed, upper-cased and without spaces.
    static QString normalised(const QString &typed);
    // Empty when the normalised text is a GSTIN; else what is wrong, as the forms show it
    // ("GSTIN 27AAACB1234C1Z9: its last character should be F").
    static QString problem(const QString &typed);
    static bool isValid(const QString &typed) { return problem(typed).isEmpty(); }
    // What a form keeps: the normalised GSTIN, or the text as it was when it is blank.
    static QString forSaving(const QString &typed) { return typed.trimmed().isEmpty() ? typed : normalised(typed); }
    // The state code of a valid GSTIN; empty for anything else.
    static QString stateCode(const QString &typed);
    // The check character the first fourteen characters call for.
    static QChar checkCharacter(const QString &first14);
};
