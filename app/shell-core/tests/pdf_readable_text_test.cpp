/*
 * Builds a minimal PDF around a chosen ToUnicode CMap and extracts its text with the pdftotext
 * tool, comparing the text before and after with_readable_text. Radical code points in bfchar
 * entries, bfrange starts and bfrange arrays must come out as the matching ideographs, and the
 * output must begin with the input bytes. A table with no radical, an unreadable file and empty
 * input come back unchanged.
 */
#include "shell-core/pdf_readable_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qvl::shell {
namespace {

// A one-page PDF showing "ABC" in a font whose ToUnicode table is `table`, with a classic
// cross-reference table, as the print writer makes them.
std::string pdf_with_table(const std::string& table) {
  // Object i gets number i + 1: the catalog is 1, the font 4 with ToUnicode pointing at 6, and the
  // page content 5.
  std::vector<std::string> objects = {
      "<</Type /Catalog /Pages 2 0 R>>",
      "<</Type /Pages /Kids [3 0 R] /Count 1>>",
      "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources <</Font <</F1 4 0 R>>>> /Contents 5 0 R>>",
      "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R>>",
      "<</Length 33>>\nstream\nBT /F1 24 Tf 20 40 Td (ABC) Tj ET\nendstream",
      "<</Length " + std::to_string(table.size()) + ">>\nstream\n" + table + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  // Seven entries: free object 0, then the six objects. Each in-use line holds a 10-digit offset,
  // generation 00000 and "n", making the 20 bytes a classic xref entry takes.
  pdf += "xref\n0 7\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<</Size 7 /Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string cmap(const std::string& sections) {
  return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n1 begincodespacerange\n<00> <FF>\n"
         "endcodespacerange\n" + sections + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
}

// What a person's PDF viewer copies out of the page.
std::string text_of(const std::string& pdf) {
  testing::TempDir dir;
  auto file = dir.write("page.pdf", pdf);
  // Needs pdftotext on the PATH. Trailing newlines and the form feed it writes after a page are
  // stripped, so the result compares to plain text.
  std::string command = "pdftotext -q '" + file.string() + "' -";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\f')) out.pop_back();
  return out;
}

TEST(PdfReadableText, MapsRadicalsBackToTheIdeographsTheyShare) {
  struct Case {
    const char* sections;
    const char* before;
    const char* after;
  };
  for (const Case& c : std::vector<Case>{
           // 工, 目 and 录 drawn by glyphs named by the Kangxi radicals ⼯ and ⽬.
           {"3 beginbfchar\n<41> <2F2F>\n<42> <2F6C>\n<43> <5F55>\nendbfchar\n", "⼯⽬录", "工目录"},
           // A range whose codes step through two radicals and beyond.
           {"1 beginbfrange\n<41> <43> <2F2F>\nendbfrange\n", "⼯⼰⼱", "工己巾"},
           {"1 beginbfrange\n<41> <43> [<2F2F> <5177> <2F6C>]\nendbfrange\n", "⼯具⽬", "工具目"},
       }) {
    std::string pdf = pdf_with_table(cmap(c.sections));
    ASSERT_EQ(text_of(pdf), c.before) << c.sections;
    std::string fixed = with_readable_text(pdf);
    EXPECT_TRUE(fixed.starts_with(pdf)) << "appended, the file as written kept";
    EXPECT_EQ(text_of(fixed), c.after) << c.sections;
  }
}

TEST(PdfReadableText, LeavesAFileWithoutRadicalsAsItIs) {
  for (const std::string& pdf : {pdf_with_table(cmap("2 beginbfchar\n<41> <5DE5>\n<42> <FF21>\nendbfchar\n")),
                                 std::string("%PDF-1.7\nnot a file this reads\n"), std::string()}) {
    EXPECT_EQ(with_readable_text(pdf), pdf);
  }
}

}  // namespace
}  // namespace qvl::shell
