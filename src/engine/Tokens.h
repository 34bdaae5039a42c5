#pragma once

// Internal to the engine layer: the SQL tokenizer shared by the dialect and the catalog code.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Value.h"

namespace engine::detail {

enum class TokenKind { Space, Comment, Word, QuotedName, String, Number, Param, Punct };

struct Token {
    TokenKind kind;
    std::string_view text;
};

// Splits SQL text into tokens; the concatenated texts give back the input exactly.
// Throws Error(kSyntax) on an unterminated string, quoted name or comment.
std::vector<Token> tokenize(std::string_view sql);

// A single SELECT with the values after its WHERE, a single INSERT … VALUES with the values of its
// rows, or a single UPDATE with the values of its assignments and condition, taken out as
// parameters @hw1, @hw2, … (`out`, `values`), so that statements differing only in those values
// share one prepared statement. False, with nothing taken out, for any other text. See Tokens.cpp
// for what moves.
// `taken`, when given, receives the place [from, to) in `sql` of each value taken out.
bool parameterize(std::string_view sql, std::string& out, std::vector<Value>& values,
                  std::vector<std::pair<size_t, size_t>>* taken = nullptr);

// The string literals and the whole numbers of up to 15 digits of a statement, where tokenize
// finds them (`slots`, [from, to) each), and `key`: the text with each of them replaced by \x01
// (a string) or \x02 (a number), so that texts that differ only in those values have one key.
// False for a text that tokenize refuses or that holds a NUL, \x01 or \x02 character.
bool scanLiterals(std::string_view sql, std::string& key, std::vector<std::pair<size_t, size_t>>& slots);
// A token that scanLiterals counts among the literals.
bool isLiteralSlot(const Token& t);

// Case-insensitive comparison of a word token with an upper-case keyword.
bool isWord(const Token& t, std::string_view upperKeyword);

// A name as written: a bare word, or a "quoted name" with its quotes removed.
std::string nameOf(const Token& t);

// "name" with inner quotes doubled.
std::string quoteName(std::string_view name);

// ASCII classes and case, as <cctype> gives them in the C locale, which the process keeps;
// inline, since the dialect and the statement cache test every character of every statement.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace engine::detail

#include <cstdint>

namespace engine::detail {

constexpr std::int64_t kMsPerDay = 86400000;

// Milliseconds since 1899-12-30 00:00 of "yyyy-MM-dd[( |T)hh:nn[:ss[.zzz]]]"; false for other texts.
bool parseStampMs(std::string_view text, std::int64_t& ms);
// "yyyy-MM-dd hh:nn:ss.zzz", or "yyyy-MM-dd" when dateOnly.
std::string stampText(std::int64_t ms, bool dateOnly);
std::int64_t daysToMs(double days);

}  // namespace engine::detail
