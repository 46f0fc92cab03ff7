#include "BoundedXml.h"
#include <cstring>

using namespace juce;

namespace
{
    // The position just past the first occurrence of `end` from `from`, or
    // `size` when there is none.
    size_t skipPast (const char* text, size_t size, size_t from, const char* end)
    {
        const auto length = std::strlen (end);

        for (auto i = from; i + length <= size; ++i)
            if (std::memcmp (text + i, end, length) == 0)
                return i + length;

        return size;
    }

    bool startsWith (const char* text, size_t size, size_t at, const char* what)
    {
        const auto length = std::strlen (what);
        return at + length <= size && std::memcmp (text + at, what, length) == 0;
    }
}

String BoundedXml::checkText (const char* text, size_t size, int maxDepth)
{
    int depth = 0;
    size_t i = 0;

    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        if (startsWith (text, size, i, "<?"))
        {
            i = skipPast (text, size, i + 2, "?>");
        }
        else if (startsWith (text, size, i, "<!--"))
        {
            i = skipPast (text, size, i + 4, "-->");
        }
        else if (startsWith (text, size, i, "<![CDATA["))
        {
            i = skipPast (text, size, i + 9, "]]>");
        }
        else if (startsWith (text, size, i, "<!"))
        {
            return "it holds a document-type declaration";
        }
        else if (startsWith (text, size, i, "</"))
        {
            --depth;
            i = skipPast (text, size, i + 2, ">");
        }
        else
        {
            // An opening tag: its end is the first '>' outside quoted values.
            char quote = 0;
            auto j = i + 1;

            for (; j < size; ++j)
            {
                if (quote != 0)
                {
                    if (text[j] == quote)
                        quote = 0;
                }
                else if (text[j] == '"' || text[j] == '\'')
                {
                    quote = text[j];
                }
                else if (text[j] == '>')
                {
                    break;
                }
            }

            const bool closesItself = j < size && text[j - 1] == '/';

            if (! closesItself && ++depth > maxDepth)
                return "its elements are nested deeper than it ever needs";

            i = j + 1;
        }
    }

    return {};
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

    if (bytes.isEmpty())
    {
        reading.problem = "it is empty";
        return reading;
    }

    const auto* text = static_cast<const char*> (bytes.getData());

    if (! CharPointer_UTF8::isValidString (text, (int) bytes.getSize()))
    {
        reading.problem = "it is damaged or unreadable";
        return reading;
    }

    if (const auto fault = checkText (text, bytes.getSize(), limits.maxDepth); fault.isNotEmpty())
    {
        reading.problem = fault;
        return reading;
    }

    XmlDocument document (String::fromUTF8 (text, (int) bytes.getSize()));
    reading.root = document.getDocumentElement();

    if (reading.root == nullptr)
        reading.problem = "it is damaged or unreadable";

    return reading;
}
