/*
 * Cuts SQL text into tokens in one pass from left to right, where the first character of each
 * token picks the branch that consumes the rest of it. Tokens are views into the caller's text, so
 * that text must outlive them. The helpers work on finished tokens and names: isWord builds on
 * iequals, while nameOf and quoteName are inverse steps that remove and add double quotes. Every
 * pass of the main loop moves forward by at least one character, which ends the loop.
 */
#include "engine/Tokens.h"

#include <cctype>

#include "engine/Error.h"

namespace engine::detail {

namespace {

// The high-bit test counts the bytes of multi-byte UTF-8 characters as letters, so accented names
// stay in one token.
bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool isWordChar(char c) { return isWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }

}  // namespace

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> out;
    size_t i = 0, n = sql.size();
    // Takes the text from start up to the current i, so i must be moved past the token before the
    // call.
    auto push = [&](TokenKind k, size_t start) { out.push_back({k, sql.substr(start, i - start)}); };
    while (i < n) {
        const size_t start = i;
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
            push(TokenKind::Space, start);
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
            push(TokenKind::Comment, start);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) throw Error("Unterminated comment in SQL", Error::kSyntax, std::string(sql));
            i = end + 2;
            push(TokenKind::Comment, start);
        } else if (c == '\'' || c == '"' || c == '`') {
            ++i;
            for (;;) {
                if (i >= n) {
                    throw Error(std::string("Unterminated ") + (c == '\'' ? "string literal" : "quoted name") +
                                    " near: " + std::string(sql.substr(start, 30)),
                                Error::kSyntax, std::string(sql));
                }
                if (sql[i] == c) {
                    // A doubled quote is part of the content: 'it''s' stays one token.
                    if (i + 1 < n && sql[i + 1] == c) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            push(c == '\'' ? TokenKind::String : TokenKind::QuotedName, start);
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(sql[i])) ++i;
            push(TokenKind::Word, start);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            while (i < n && (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
            // An exponent is taken only when a digit follows: "1e-5" is one number, but "1e" gives
            // the number "1" and the word "e".
            if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
                size_t j = i + 1;
                if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
                if (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) {
                    i = j;
                    while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
                }
            }
            push(TokenKind::Number, start);
        } else if ((c == ':' || c == '@' || c == '$') && i + 1 < n && isWordStart(sql[i + 1])) {
            ++i;
            while (i < n && isWordChar(sql[i])) ++i;
            push(TokenKind::Param, start);
        } else if (c == '?') {
            ++i;
            while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
            push(TokenKind::Param, start);
        } else {
            static constexpr std::string_view twoChar[] = {"<=", ">=", "<>", "!=", "==", "||", "<<", ">>"};
            i += 1;
            if (i < n) {
                for (auto op : twoChar) {
                    // At the end of the text substr returns fewer characters and no operator
                    // matches, so one character is taken.
                    if (sql.substr(start, 2) == op) { i = start + 2; break; }
                }
            }
            push(TokenKind::Punct, start);
        }
    }
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool isWord(const Token& t, std::string_view upperKeyword) {
    return t.kind == TokenKind::Word && iequals(t.text, upperKeyword);
}

std::string nameOf(const Token& t) {
    if (t.kind != TokenKind::QuotedName && t.kind != TokenKind::String) return std::string(t.text);
    const char q = t.text.front();
    std::string out;
    for (size_t i = 1; i + 1 < t.text.size(); ++i) {
        out += t.text[i];
        // Skips the second quote of a doubled pair, so "a""b" becomes a"b. The loop bounds leave
        // out the outer quotes.
        if (t.text[i] == q) ++i;
    }
    return out;
}

std::string quoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

}  // namespace engine::detail
