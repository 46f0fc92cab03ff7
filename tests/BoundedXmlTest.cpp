// The reader of every XML text the program did not write itself: what it
// refuses, in the forms damaged and hostile files take, and that it reads a
// well-formed document to the same tree the framework makes of it. The cases
// run in a process of their own: a reader that loops or runs out of stack
// on one of them fails the test instead of stopping the test program.
#include <gtest/gtest.h>
#include "BinaryData.h"
#include "BoundedXml.h"
#include "InChildProcess.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    // The text of a preferences file as the framework writes it.
    String frameworkPreferencesText()
    {
        XmlElement doc ("PROPERTIES");
        auto* a = doc.createNewChildElement ("VALUE");
        a->setAttribute ("name", "shareBody");
        a->setAttribute ("val", String::fromUTF8 ("Tom & \"Jerry\" <3\n\tand \xc3\xa9t\xc3\xa9 \xe2\x82\xac"));
        auto* b = doc.createNewChildElement ("VALUE");
        b->setAttribute ("name", "marks");
        b->createNewChildElement ("modifiedRows")->setAttribute ("row5", 1);
        return doc.toString();
    }

    std::string repeated (const std::string& s, int times)
    {
        std::string out;
        out.reserve (s.size() * (size_t) times);

        for (int i = 0; i < times; ++i)
            out += s;

        return out;
    }
}

TEST (BoundedXml, RefusesDamagedAndHostileTextsAndReadsWellFormedOnes)
{
    DULOX_IN_CHILD_PROCESS (240000);

    const BoundedXml::Limits categoryLimits { 1024 * 1024, 8 };
    const std::string defaults (BinaryData::PresetCategories_xml, (size_t) BinaryData::PresetCategories_xmlSize);

    // A quote inside a comment inside a tag, then 1 MiB of opening tags.
    const auto quoteInComment = "<CATEGORIES><a <!-- \" -->>" + repeated ("<a>", 349000);
    const auto laughs = std::string ("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">")
                          + "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                          + "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><r>&e;&e;&e;</r>";

    struct Case
    {
        const char* what;
        std::string text;
        BoundedXml::Limits limits;
        bool accepted;
        const char* sameAs = nullptr;   // a text the framework reads to the same tree, where it differs
    };

    const Case cases[] = {
        // Refused.
        { "an empty question-mark tag",             "<R><??>>",                                                         categoryLimits, false },
        { "the empty tag in a category list",       "<CATEGORIES><CATEGORY Name=\"Bass\"/><??>></CATEGORIES>",          categoryLimits, false },
        { "a quote in a comment in a tag, nested",  quoteInComment,                                                     categoryLimits, false },
        { "50,000 deep",                            repeated ("<a>", 50000) + repeated ("</a>", 50000),                 categoryLimits, false },
        { "one level deeper than allowed",          repeated ("<a>", 9) + repeated ("</a>", 9),                         categoryLimits, false },
        { "one byte more than allowed",             "<R>" + std::string (1024 * 1024 - 6, 'x') + "</R>",                categoryLimits, false },
        { "entities that multiply",                 laughs,                                                             categoryLimits, false },
        { "a document type",                        "<!DOCTYPE r><r/>",                                                 categoryLimits, false },
        { "an outside entity",                      "<!DOCTYPE r [<!ENTITY x SYSTEM \"/etc/passwd\">]><r>&x;</r>",      categoryLimits, false },
        { "an unknown entity",                      "<r>&x;</r>",                                                       categoryLimits, false },
        { "cut short",                              "<CATEGORIES><CATEGORY1 Name=",                                     categoryLimits, false },
        { "two roots",                              "<a/><b/>",                                                         categoryLimits, false },
        { "not UTF-8",                              "<r a=\"\xff\xfe\"/>",                                              categoryLimits, false },
        { "not XML at all",                         "not xml at all",                                                   categoryLimits, false },
        { "empty",                                  "",                                                                 categoryLimits, false },
        { "a reference to character zero",          "<r a=\"&#0;\"/>",                                                  categoryLimits, false },
        { "a reference beyond the last character",  "<r>&#x110000;</r>",                                                 categoryLimits, false },

        // Read to the framework's own tree.
        { "the default category list",              defaults,                                                           categoryLimits, true },
        { "a preferences file",                     frameworkPreferencesText().toStdString(),                           categoryLimits, true },
        { "exactly as deep as allowed",             repeated ("<a>", 8) + "t" + repeated ("</a>", 8),                   categoryLimits, true },
        { "exactly as large as allowed",            "<R>" + std::string (1024 * 1024 - 7, 'x') + "</R>",                categoryLimits, true },
        { "a processing instruction in the text",   "<R><?x y?>text</R>",                                               categoryLimits, true, "<R>text</R>" },
        { "comments, character data and references",
          "<?xml version=\"1.0\"?>\n<!-- c --><r a='1 &amp; &#x41;'>\n  <b>x<![CDATA[<y>]]>z</b>\n  <c/>\n</r>",
          categoryLimits, true, "<r a=\"1 &amp; A\"><b>x&lt;y&gt;z</b><c/></r>" },
        // Characters XML does not allow, as the framework writes and reads them.
        { "control characters as references",
          "<CATEGORIES><CATEGORY19 Name=\"Warm&#11;Pads\"/><C a=\"&#x1b;[1m&#1;&#x1F;\">t&#12;u<d>&#27;</d></C></CATEGORIES>",
          categoryLimits, true },
        { "control characters as they are",         "<r a=\"x\x0by\">t\x0cu\x1b[0m</r>",                                 categoryLimits, true },
        { "U+FDD0, U+FFFE and U+FFFF",              "<r a=\"\xef\xb7\x90&#xFDD0;&#65534;\">&#xffff;\xef\xb7\x90;b;\xef\xb7\x91</r>", categoryLimits, true },
        { "a reference in a CDATA section, a comment and an instruction",
          "<r><!-- &#11; --><?p &#11;?><![CDATA[&#11;\x0b]]>&#11;</r>",                                                  categoryLimits, true,
          "<r>&amp;#11;&#11;&#11;</r>" },
    };

    const auto file = TestHome::getHome().getChildFile ("reader case.xml");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            // Written in place (an empty block would delete the file).
            file.create();
            FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            out.setPosition (0);
            out.truncate();
            out.write (c.text.data(), c.text.size());
        }

        const auto reading = BoundedXml::read (file, c.limits);
        EXPECT_TRUE (reading.exists);

        if (! c.accepted)
        {
            EXPECT_EQ (reading.root, nullptr);
            EXPECT_TRUE (reading.isDamaged());
            EXPECT_TRUE (reading.problem.isNotEmpty());
            continue;
        }

        ASSERT_NE (reading.root, nullptr) << reading.problem;

        // These texts are this test's own: the framework's parser is the
        // measure of what they hold.
        const auto expected = parseXML (c.sameAs != nullptr ? String (c.sameAs) : String::fromUTF8 (c.text.data(), (int) c.text.size()));
        ASSERT_NE (expected, nullptr);
        EXPECT_TRUE (reading.root->isEquivalentTo (expected.get(), false))
            << reading.root->toString().substring (0, 400) << "\n" << expected->toString().substring (0, 400);
    }

    EXPECT_FALSE (BoundedXml::read (file.getSiblingFile ("missing.xml"), categoryLimits).exists);
}

// A long run of control characters pasted into a text, as large as a file
// may be, comes back character for character, as a reference or as it is,
// in an attribute and in a text. (The time this takes is measured by the
// benchmarks; the test runs in a process of its own, ended if it hangs.)
TEST (BoundedXml, ALongRunOfControlCharactersIsReadBackExactly)
{
    DULOX_IN_CHILD_PROCESS (240000);

    const BoundedXml::Limits limits { 1024 * 1024, 4 };

    struct Case { const char* what; std::string start, one, end; juce_wchar character; bool inAttribute; };
    const Case cases[] = {
        { "vertical tabs as they are, in an attribute", "<R a=\"", "\x0b",         "\"/>", 0x0b,   true },
        { "form feeds as references, in a text",        "<R>x",     "&#12;",        "</R>", 0x0c,   false },
        { "U+FFFF as it is, in a text",                 "<R>x",     "\xef\xbf\xbf", "</R>", 0xffff, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto count = (int) (((size_t) limits.maxBytes - c.start.size() - c.end.size()) / c.one.size());
        const auto text = c.start + repeated (c.one, count) + c.end;
        const auto reading = BoundedXml::parse (text.data(), text.size(), limits);
        ASSERT_NE (reading.root, nullptr) << reading.problem;

        // A text of white space alone is no text: this one begins with "x".
        const auto read = c.inAttribute ? reading.root->getStringAttribute ("a") : reading.root->getAllSubText().substring (1);
        ASSERT_EQ (read.length(), count);
        EXPECT_TRUE (read == String::repeatedString (String::charToString (c.character), count));
    }
}
