// Runs the text importer's e-mail matcher over a corpus, for a comparison with another
// implementation of the same expression:
//   email_expression_match CORPUS RESULTS
// CORPUS is UTF-8, one word per line (LF); RESULTS receives one line per word, "1" when the
// word matches and "0" when not. Exit code 0 on success, 1 when a file cannot be used.
#include "ORB.Graphics.TextLayout.Importer.Links.h"
#include "TestSupport.h"

#include "Exceptions.h"

#include <string>

int wmain(int argc, wchar_t **argv) {
    if (argc != 3) return 1;
    const std::wstring corpus = Utf8ToWide(test_files::ReadText(argv[1]));
    if (corpus.empty()) return 1;
    std::string results;
    size_t start = 0;
    while (start < corpus.size()) {
        size_t end = corpus.find(L'\n', start);
        if (end == std::wstring::npos) end = corpus.size();
        const bool match = obMatchEmailExpression(corpus.data() + start, static_cast<int32_t>(end - start));
        results += match ? "1\n" : "0\n";
        start = end + 1;
    }
    return test_files::WriteText(argv[2], results) ? 0 : 1;
}
