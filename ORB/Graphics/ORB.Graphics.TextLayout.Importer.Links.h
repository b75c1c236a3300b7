// ORB.Graphics.TextLayout.Importer.Links.h — what the text importer turns into links: words
// that are e-mail addresses, web addresses or clock times. Each test looks at one word alone
// (a pointer and a length into the text, no terminator needed); the importer adds the
// conditions that depend on the words around it.
#pragma once

#include <cstdint>
#include <string>

// The whole of [p, p + length) matches the e-mail expression
//   ^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?
//    (?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$
// case-sensitively, ASCII letters and digits only: a non-empty local part of the listed
// characters, one "@", then one or more dot-separated labels of 1 to 63 letters, digits or
// hyphens that neither start nor end with a hyphen. An empty text never matches.
bool obMatchEmailExpression(const wchar_t *p, int32_t length);

// A word that holds an "@" and matches the e-mail expression: link is "mailto:" + the word.
bool obDetectEmailLink(const wchar_t *p, int32_t length, std::wstring &link);
// A URI (the first ":" followed by two slashes or two backslashes): link is the word itself.
// A word of at least 5 characters that starts with "www." (case-sensitive) and holds a
// further "." after those four: link is "https://" + the word.
bool obDetectUrlLink(const wchar_t *p, int32_t length, std::wstring &link);
// A word that starts with an ASCII digit and is, after any leading characters below U+0021,
// exactly one clock time (m:ss, mm:ss, h:mm:ss or hh:mm:ss with optional milliseconds):
// link is "time:" + the whole seconds, truncated, in decimal.
bool obDetectTimeCodeLink(const wchar_t *p, int32_t length, std::wstring &link);
