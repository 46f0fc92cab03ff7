#include "BoundedXml.h"
#include <expat.h>
#include <vector>

using namespace juce;

namespace
{
    // Builds the framework's tree from expat's events. Each element still
    // open has its children gathered beside it and put in when it closes.
    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser p, int depth) : parser (p), maxDepth (depth) {}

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

                element->setAttribute (attributeName, String::fromUTF8 (attributes[i + 1]));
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

            const auto content = String::fromUTF8 (text.data(), (int) text.size());
            text.clear();

            if (! open.empty() && content.containsNonWhitespaceChars())
                open.back().children.emplace_back (XmlElement::createTextElement (content));
        }

        XML_Parser parser;
        const int maxDepth;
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

    TreeBuilder builder (parser.get(), limits.maxDepth);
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
