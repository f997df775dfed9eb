// The station's page helpers (station/html_page.h), which passcheck's report
// and passcatalog's pages write through: text from outside shown as text,
// never as markup or as a terminal control; elements closed on every path.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "html_page.h"

namespace {

struct Case {
    const char *in;
    const char *text;   // html_text
    const char *escaped; // html_escape
};

TEST(HtmlPage, TextFromOutsideIsShownAsText)
{
    const Case cases[] = {
        {"plain pass 20261218", "plain pass 20261218", "plain pass 20261218"},
        {"a & b", "a &amp; b", "a &amp; b"},
        {"<script>", "&lt;script&gt;", "&lt;script&gt;"},
        // Both quotes: a value in either kind of quotes cannot be closed.
        {"say \"hi\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
        {"it's", "it&#39;s", "it&#39;s"},
        {"' onmouseover='x", "&#39; onmouseover=&#39;x", "&#39; onmouseover=&#39;x"},
        // Controls: printable's \xNN, then escaped; html_escape leaves them.
        {"bell\a", "bell\\x07", "bell\a"},
        {"\x1B[31m<", "\\x1B[31m&lt;", "\x1B[31m&lt;"},
        // Well-formed UTF-8 kept; a C1 control and a stray byte are not.
        {"Sao Tom\xC3\xA9", "Sao Tom\xC3\xA9", "Sao Tom\xC3\xA9"},
        {"\xC2\x9B" "2J", "\\xC2\\x9B2J", "\xC2\x9B" "2J"},
        {"\xFF&", "\\xFF&amp;", "\xFF&amp;"},
        // An escaped text is not taken for markup again: & is escaped anew.
        {"&amp;", "&amp;amp;", "&amp;amp;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(station::html_text(c.in), c.text) << c.in;
        EXPECT_EQ(station::html_escape(c.in), c.escaped) << c.in;
    }
}

TEST(HtmlPage, ElementWrapsItsContent)
{
    EXPECT_EQ(station::element("td", "", "3"), "<td>3</td>");
    EXPECT_EQ(station::element("a", "class=\"ant ok\" href=\"#d2026-12-18\"", "<b>1</b>"),
              "<a class=\"ant ok\" href=\"#d2026-12-18\"><b>1</b></a>");
}

// The text a FILE holds once written.
std::string contents(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    std::string out;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
        out += static_cast<char>(c);
    return out;
}

// Writes a list that stops at its first empty item, by an early return.
void list_until_empty(std::FILE *out, const std::vector<std::string> &items)
{
    const station::ScopedElement ul(out, "ul", "id=\"items\"", "\n");
    for (const std::string &i : items) {
        if (i.empty())
            return;
        const station::ScopedElement li(out, "li");
        std::fputs(station::html_text(i).c_str(), out);
    }
}

TEST(HtmlPage, ScopedElementsCloseOnEveryPathInOrder)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::tmpfile(), &std::fclose);
    ASSERT_NE(f, nullptr);
    list_until_empty(f.get(), {"a<b", "c", "", "never"});
    list_until_empty(f.get(), {});
    EXPECT_EQ(contents(f.get()), "<ul id=\"items\"><li>a&lt;b</li><li>c</li></ul>\n<ul id=\"items\"></ul>\n");
}

} // namespace
