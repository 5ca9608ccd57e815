#include "split_url.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* url;
    bool ok;
    const char* host;
    const char* path;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << '"' << c.url << '"'; }

class SplitUrlTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitUrlTest, SplitsHostAndPath) {
    const SplitCase& c = GetParam();
    SplitUrlResult parts;
    EXPECT_EQ(SplitUrl(c.url, parts), c.ok);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, SplitUrlTest,
    testing::Values(
        SplitCase{"http://www.example.com/page.html", true, "www.example.com", "/page.html"},
        SplitCase{"http://WWW.Example.COM:8080/a/b?x=1", true, "WWW.Example.COM", "/a/b?x=1"},
        SplitCase{"https://user:secret@leech.net/p", true, "leech.net", "/p"},
        SplitCase{"http://host", true, "host", ""},
        SplitCase{"http://host?q=1", true, "host", "?q=1"},
        SplitCase{"http://[2001:db8::1]:80/x", true, "[2001:db8::1]", "/x"},
        SplitCase{"ftp://files.example.org/pub", true, "files.example.org", "/pub"},
        SplitCase{"/img/stop.gif", false, "", ""}, SplitCase{"", false, "", ""},
        SplitCase{"http:///nohost", false, "", ""}, SplitCase{"http:host/x", false, "", ""},
        SplitCase{"://host/x", false, "", ""}, SplitCase{"1http://host/x", false, "", ""},
        SplitCase{"www.example.com/page", false, "", ""},
        // The host follows the last "@", and its port the first ":" after that.
        SplitCase{"http://a@b:c@host.example.net:81/x", true, "host.example.net", "/x"},
        SplitCase{"http://user:pw@:80/x", false, "", ""},
        SplitCase{"http://u@[::1]:8/x", true, "[::1]", "/x"},
        SplitCase{"http://[::1/x", false, "", ""},
        // The authority ends at its first "/", "?" or "#"; what follows is the path's.
        SplitCase{"http://abcdefgh/a:b@c", true, "abcdefgh", "/a:b@c"},
        SplitCase{"http://abcdefg#x/y", true, "abcdefg", "#x/y"},
        SplitCase{"http://abc:8080", true, "abc", ""}, SplitCase{"h://x", true, "x", ""},
        SplitCase{"a+b-c.d://x.y/z", true, "x.y", "/z"}, SplitCase{"ht_tp://host/x", false, "", ""},
        SplitCase{"http:/", false, "", ""}, SplitCase{"http:x://host/", false, "", ""}));

}  // namespace
