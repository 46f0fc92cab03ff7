#include "BoundedXml.h"
#include <expat.h>
#include <string>
#include <string_view>
#include <vector>

using namespace juce;

namespace
{
    // The characters XML 1.0 allows in a document. The framework's writer
    // writes the others all the same, as character references (a control
    // character pasted into a text becomes "&#11;"), and its parser reads
    // them back: files the editor and its earlier versions wrote hold them.
    bool isAllowedInXml (uint32 c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
            || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
    }

    // Expat refuses those characters, so before it reads a text each of them
    // (as a reference, or written as it is) is put in a form it takes: the
    // noncharacter U+FDD0, the character's number in hexadecimal, and ';'.
    // U+FDD0 itself (never part of a name, and never typed) is put in that
    // form too, so the marker always stands for a character put aside, and
    // the tree gets back the very character the text held. A reference
    // inside a comment, a processing instruction or a CDATA section is no
    // reference and is left as it is. Character zero stays refused: no text
    // of the framework can hold it.
    constexpr uint32 marker = 0xfdd0;
    const char markerBytes[] = "\xef\xb7\x90";

    class ForbiddenCharacters
    {
    public:
        // False when the text holds none, and is read as it is.
        bool putAside (const char* data, size_t size)
        {
            std::string_view in (data, size);

            if (! holdsAny (in))
                return false;

            out.reserve (size + size / 8);
            size_t i = 0;

            while (i < size)
            {
                const auto rest = in.substr (i);

                if (ending.empty() && in[i] == '<')
                {
                    static constexpr std::string_view sections[][2] { { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?", "?>" } };

                    for (auto& section : sections)
                    {
                        if (startsWith (rest, section[0]))
                        {
                            ending = section[1];
                            out += section[0];
                            i += section[0].size();
                            break;
                        }
                    }

                    if (! ending.empty())
                        continue;
                }
                else if (! ending.empty() && startsWith (rest, ending))
                {
                    out += ending;
                    i += ending.size();
                    ending = {};
                    continue;
                }

                if (ending.empty() && startsWith (rest, "&#"))
                    if (auto length = reference (in.substr (i)); length > 0)
                    {
                        i += length;
                        continue;
                    }

                const auto byte = (uint8) in[i];

                if (byte != 0 && byte < 0x20 && ! isAllowedInXml (byte))
                {
                    putAside (byte);
                    ++i;
                    continue;
                }

                // U+FDD0, U+FFFE and U+FFFF as they are.
                if (byte == 0xef && i + 2 < size)
                {
                    const auto second = (uint8) in[i + 1], third = (uint8) in[i + 2];
                    const uint32 c = 0xf000 | ((uint32) (second & 0x3f) << 6) | (uint32) (third & 0x3f);

                    if ((second & 0xc0) == 0x80 && (third & 0xc0) == 0x80 && (c == marker || c == 0xfffe || c == 0xffff))
                    {
                        putAside (c);
                        i += 3;
                        continue;
                    }
                }

                out += in[i++];
            }

            return true;
        }

        const std::string& text() const noexcept { return out; }

        // A text of the tree with each character put aside given back. The
        // text is put together as UTF-8 and made a string once: a string
        // grown one character at a time is copied whole at each step.
        static String restore (const char* utf8, size_t size)
        {
            std::string_view in (utf8, size);
            auto at = in.find (markerBytes);

            if (at == std::string_view::npos)
                return String::fromUTF8 (utf8, (int) size);

            std::string result;
            result.reserve (size);

            while (at != std::string_view::npos)
            {
                result.append (in.data(), at);
                in.remove_prefix (at + 3);
                juce_wchar c = 0;

                while (! in.empty() && in.front() != ';')
                {
                    c = (c << 4) | (juce_wchar) CharacterFunctions::getHexDigitValue ((juce_wchar) (uint8) in.front());
                    in.remove_prefix (1);
                }

                in.remove_prefix (in.empty() ? 0 : 1);

                char encoded[8] = {};
                CharPointer_UTF8 end (encoded);
                end.write (c);
                result.append (encoded, (size_t) (end.getAddress() - encoded));
                at = in.find (markerBytes);
            }

            result.append (in.data(), in.size());
            return String::fromUTF8 (result.data(), (int) result.size());
        }

    private:
        static bool startsWith (std::string_view text, std::string_view start) noexcept
        {
            return text.substr (0, start.size()) == start;
        }

        static bool holdsAny (std::string_view in)
        {
            for (auto ch : in)
                if (const auto byte = (uint8) ch; byte < 0x20 && byte != 0 && ! isAllowedInXml (byte))
                    return true;

            return in.find ("&#") != std::string_view::npos || in.find (markerBytes) != std::string_view::npos
                || in.find ("\xef\xbf\xbe") != std::string_view::npos || in.find ("\xef\xbf\xbf") != std::string_view::npos;
        }

        // The length of a reference at the start that is put aside, else 0.
        size_t reference (std::string_view in)
        {
            const bool hex = in.size() > 2 && in[2] == 'x';
            const size_t first = hex ? 3 : 2;

            // Longer numbers than any character's are left for expat to refuse.
            const auto end = in.substr (0, first + 9).find (';', first);

            if (end == std::string_view::npos || end == first)
                return 0;

            uint32 c = 0;

            for (auto ch : in.substr (first, end - first))
            {
                const int digit = CharacterFunctions::getHexDigitValue ((juce_wchar) (uint8) ch);

                if (digit < 0 || (! hex && digit > 9))
                    return 0;

                c = c * (hex ? 16u : 10u) + (uint32) digit;
            }

            if (c == 0 || c > 0x10ffff || (isAllowedInXml (c) && c != marker))
                return 0;

            putAside (c);
            return end + 1;
        }

        void putAside (uint32 c)
        {
            out += markerBytes;
            out += String::toHexString ((int) c).toStdString();
            out += ';';
        }

        std::string out;
        std::string_view ending;
    };

    // Builds the framework's tree from expat's events. Each element still
    // open has its children gathered beside it and put in when it closes.
    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser p, int depth, bool asidePut) : parser (p), maxDepth (depth), restoring (asidePut) {}

        static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
        {
            static_cast<TreeBuilder*> (user)->start (name, attributes);
        }

        static void XMLCALL endElement (void* user, const XML_Char*)
        {
            static_cast<TreeBuilder*> (user)->end();
        }

        static void XMLCALL characters (void* user, const XML_Char* text, int length)
        {
            static_cast<TreeBuilder*> (user)->text.append (text, (size_t) length);
        }

        static void XMLCALL documentType (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            static_cast<TreeBuilder*> (user)->refuse ("it holds a document-type declaration");
        }

        static void XMLCALL entityDeclaration (void* user, const XML_Char*, int, const XML_Char*, int,
                                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            static_cast<TreeBuilder*> (user)->refuse ("it declares entities");
        }

        std::unique_ptr<XmlElement> root;
        String problem;

        void refuse (const String& why)
        {
            if (problem.isEmpty())
                problem = why;

            XML_StopParser (parser, XML_FALSE);
        }

    private:
        struct Open
        {
            std::unique_ptr<XmlElement> element;
            std::vector<std::unique_ptr<XmlElement>> children;
        };

        // After a refusal expat may still report an event or two.
        bool stopped() const noexcept { return problem.isNotEmpty(); }

        void start (const XML_Char* name, const XML_Char** attributes)
        {
            if (stopped())
                return;

            flushText();

            if ((int) open.size() >= maxDepth)
                return refuse ("its elements are nested deeper than it ever needs");

            const auto tag = String::fromUTF8 (name);

            // Names the framework's own parser and writer could not carry
            // (expat takes every letter of every script).
            if (! XmlElement::isValidXmlName (tag))
                return refuse ("it holds a name that is not one of this editor's");

            auto element = std::make_unique<XmlElement> (tag);

            for (int i = 0; attributes[i] != nullptr; i += 2)
            {
                if (i / 2 >= BoundedXml::maxAttributesPerElement)
                    return refuse ("an element holds more attributes than it ever needs");

                const auto attributeName = String::fromUTF8 (attributes[i]);

                if (! XmlElement::isValidXmlName (attributeName))
                    return refuse ("it holds a name that is not one of this editor's");

                element->setAttribute (attributeName, textOf (attributes[i + 1], std::strlen (attributes[i + 1])));
            }

            open.push_back ({ std::move (element), {} });
        }

        void end()
        {
            if (stopped() || open.empty())
                return;

            flushText();
            auto closed = std::move (open.back());
            open.pop_back();

            // Put in front in reverse order: each in constant time.
            for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
                closed.element->prependChildElement (child->release());

            if (open.empty())
                root = std::move (closed.element);
            else
                open.back().children.push_back (std::move (closed.element));
        }

        // Text between two tags becomes a text element, unless it is only
        // white space (as the framework's parser reads it).
        void flushText()
        {
            if (text.empty())
                return;

            const auto content = textOf (text.data(), text.size());
            text.clear();

            if (! open.empty() && content.containsNonWhitespaceChars())
                open.back().children.emplace_back (XmlElement::createTextElement (content));
        }

        String textOf (const char* utf8, size_t size) const
        {
            return restoring ? ForbiddenCharacters::restore (utf8, size) : String::fromUTF8 (utf8, (int) size);
        }

        XML_Parser parser;
        const int maxDepth;
        const bool restoring;
        std::vector<Open> open;
        std::string text;
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser p) const noexcept { XML_ParserFree (p); }
    };
}

BoundedXml::Reading BoundedXml::parse (const void* data, size_t size, Limits limits)
{
    Reading reading;
    reading.exists = true;

    if ((int64) size > limits.maxBytes)
    {
        reading.problem = "it is larger than it ever needs to be (" + File::descriptionOfSizeInBytes ((int64) size) + ")";
        return reading;
    }

    if (size == 0)
    {
        reading.problem = "it is empty";
        return reading;
    }

    // UTF-8 whatever the text declares: the editor writes nothing else.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
    {
        reading.problem = "there was no memory to read it";
        return reading;
    }

    ForbiddenCharacters forbidden;
    const bool asidePut = forbidden.putAside (static_cast<const char*> (data), size);

    if (asidePut)
    {
        data = forbidden.text().data();
        size = forbidden.text().size();
    }

    TreeBuilder builder (parser.get(), limits.maxDepth, asidePut);
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetCharacterDataHandler (parser.get(), TreeBuilder::characters);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::documentType);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::entityDeclaration);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse (parser.get(), static_cast<const char*> (data), (int) size, XML_TRUE);

    if (status == XML_STATUS_OK && builder.root != nullptr)
    {
        reading.root = std::move (builder.root);
        return reading;
    }

    if (builder.problem.isNotEmpty())
        reading.problem = builder.problem;
    else
        reading.problem = "it is damaged or unreadable (" + String::fromUTF8 (XML_ErrorString (XML_GetErrorCode (parser.get())))
                          + ", line " + String ((int64) XML_GetCurrentLineNumber (parser.get())) + ")";

    return reading;
}

BoundedXml::Reading BoundedXml::parse (const String& text, Limits limits)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}

BoundedXml::Reading BoundedXml::read (const File& file, Limits limits)
{
    Reading reading;
    reading.exists = file.existsAsFile();

    if (! reading.exists)
        return reading;

    FileInputStream in (file);

    if (in.failedToOpen())
    {
        reading.problem = "it cannot be opened: " + in.getStatus().getErrorMessage();
        return reading;
    }

    // Read one byte past the limit: a file that grows meanwhile is caught too.
    MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) limits.maxBytes + 1);

    if ((int64) bytes.getSize() > limits.maxBytes)
    {
        reading.problem = "it is larger than it ever needs to be (" + File::descriptionOfSizeInBytes (file.getSize()) + ")";
        return reading;
    }

    return parse (bytes.getData(), bytes.getSize(), limits);
}
