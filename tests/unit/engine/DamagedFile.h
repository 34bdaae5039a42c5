#pragma once
// Damage made on purpose: a database file with a page of garbage in the middle of a table.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace enginetest {

// Overwrites a leaf page in the middle of the table's tree with garbage.
inline void damageMiddleLeaf(const std::filesystem::path& file, const std::string& table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rootpage FROM sqlite_schema WHERE name='" + table + "'").c_str(), -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const int root = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr);
    sqlite3_step(st);
    const int pageSize = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);

    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<unsigned char> page(static_cast<size_t>(pageSize));
    f.seekg(static_cast<std::streamoff>(root - 1) * pageSize);
    f.read(reinterpret_cast<char*>(page.data()), pageSize);
    ASSERT_EQ(page[0], 0x05) << "root page is not an interior table page";
    const int cells = page[3] << 8 | page[4];
    ASSERT_GE(cells, 4);
    const int ptr = page[12 + 2 * (cells / 2)] << 8 | page[13 + 2 * (cells / 2)];
    const int child = page[ptr] << 24 | page[ptr + 1] << 16 | page[ptr + 2] << 8 | page[ptr + 3];
    f.seekp(static_cast<std::streamoff>(child - 1) * pageSize);
    const std::string garbage(static_cast<size_t>(pageSize), '\xA5');
    f.write(garbage.data(), pageSize);
}

}  // namespace enginetest
