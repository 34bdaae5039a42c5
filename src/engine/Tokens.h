#pragma once

// Internal to the engine layer: the SQL tokenizer shared by the dialect and the catalog code.

#include <string>
#include <string_view>
#include <vector>

namespace engine::detail {

enum class TokenKind { Space, Comment, Word, QuotedName, String, Number, Param, Punct };

struct Token {
    TokenKind kind;
    std::string_view text;
};

// Splits SQL text into tokens; the concatenated texts give back the input exactly.
// Throws Error(kSyntax) on an unterminated string, quoted name or comment.
std::vector<Token> tokenize(std::string_view sql);

// Case-insensitive comparison of a word token with an upper-case keyword.
bool isWord(const Token& t, std::string_view upperKeyword);

// A name as written: a bare word, or a "quoted name" with its quotes removed.
std::string nameOf(const Token& t);

// "name" with inner quotes doubled.
std::string quoteName(std::string_view name);

bool iequals(std::string_view a, std::string_view b);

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
