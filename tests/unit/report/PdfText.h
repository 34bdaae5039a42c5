#pragma once

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "report/Report.h"

namespace report::test {

// A folder of its own below the system temp folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hw-report-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

 private:
  std::string path_;
};

// The text of a PDF file as `pdftotext -layout` reads it; pages are separated by form feeds.
inline std::string pdfText(const std::string& pdf) {
  const std::string cmd = "pdftotext -layout '" + pdf + "' - 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;  // points from the page's top-left corner
  int page;
};

// Every word of a PDF with its box, as `pdftotext -bbox` reports it.
inline std::vector<Word> pdfWords(const std::string& pdf) {
  const std::string cmd = "pdftotext -bbox '" + pdf + "' - 2>/dev/null";
  std::string html;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) html.append(buf, n);
    pclose(p);
  }
  std::vector<Word> words;
  int page = 0;
  const std::regex re("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m.str(0) == "<page ") {
      ++page;
      continue;
    }
    words.push_back({m.str(5), std::stod(m.str(1)), std::stod(m.str(2)), std::stod(m.str(3)), std::stod(m.str(4)), page});
  }
  return words;
}

inline const Word* findWord(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

// Prepares the report, writes it into `dir` and gives the PDF's text.
inline std::string renderText(Report& r, const TempDir& dir, const std::string& name = "out.pdf") {
  r.prepareReport();
  const std::string path = dir.file(name);
  if (!r.exportPdf(path)) return "<export failed: " + r.errorText() + ">";
  // HOURWICK_KEEP_PDF=folder keeps the rendered files for a look by eye.
  if (const char* keep = std::getenv("HOURWICK_KEEP_PDF")) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string base = info ? std::string(info->name()) + "-" + name : name;
    std::error_code ec;
    std::filesystem::copy_file(path, std::filesystem::path(keep) / base,
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  return pdfText(path);
}

inline std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#13;&#10;"; break;
      default: out += c;
    }
  }
  return out;
}

// A memo element for templates written in tests; the text is escaped here.
inline std::string memo(const std::string& name, double left, double top, double width, const std::string& text,
                        const std::string& extra = {}) {
  return "<TfrxMemoView Name=\"" + name + "\" Left=\"" + std::to_string(left) + "\" Top=\"" + std::to_string(top) +
         "\" Width=\"" + std::to_string(width) + "\" Height=\"18\" Text=\"" + xmlEscape(text) + "\" " + extra + "/>";
}

inline std::string page(const std::string& bands, const std::string& attrs = {}) {
  return "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
         "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" " + attrs + ">" + bands + "</TfrxReportPage>";
}

inline std::string reportXml(const std::string& pages, const std::string& variables = {}) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"4.0\"><Variables>" + variables +
         "</Variables>" + pages + "</TfrxReport>";
}

}  // namespace report::test
