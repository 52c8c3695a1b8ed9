/*
 * Builds complete HTML pages as strings. The public functions assemble a body fragment and hand it
 * to one shared wrapper, which adds the head, the inline style and the heading. Text passed in is
 * escaped as it is placed, while the fragment itself goes in as finished markup. Nothing is kept
 * between calls.
 */
#include "pages.h"

namespace corvena::server::pages {

namespace {

// The title is escaped here but content is inserted as it is, so callers must escape any text they
// put into it. The style is inline because contentSecurityPolicy allows no stylesheet from
// elsewhere.
std::string page(const std::string& title, const std::string& content) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           escape(title) +
           " · Corvena Studio</title><style>"
           "body{background:#0b0f17;color:#e5e7eb;font-family:'Inter','Noto Sans',sans-serif;"
           "display:flex;justify-content:center;padding:64px 16px;margin:0}"
           "main{max-width:420px;width:100%;background:#111827;border-radius:16px;padding:32px}"
           "h1{font-size:22px;margin:0 0 16px}.mark{color:#22d3ee}p{line-height:1.5}"
           "input{width:100%;box-sizing:border-box;padding:10px;border-radius:8px;border:1px "
           "solid #374151;background:#0b0f17;color:#e5e7eb;margin:8px 0 16px}"
           "button{background:#22d3ee;color:#0b0f17;border:0;border-radius:8px;padding:10px "
           "16px;font-weight:600}.notice{color:#f59e0b}"
           "</style></head><body><main><p class=\"mark\">&#9679; Corvena Studio</p><h1>" +
           escape(title) + "</h1>" + content + "</main></body></html>\n";
}

} // namespace

// Reads the input once and appends to a separate string, so the ampersands it writes are not
// escaped again. Both quote characters are covered, which lets resetForm put the token inside a
// quoted attribute.
std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string message(const std::string& title, const std::string& text) {
    return page(title, "<p>" + escape(text) + "</p>");
}

std::string resetForm(const std::string& token, const std::string& notice) {
    std::string content;
    if (!notice.empty())
        content += "<p class=\"notice\">" + escape(notice) + "</p>";
    // The minlength here repeats PasswordPolicy::minLength by hand, so change both together.
    content += "<form method=\"post\" action=\"/auth/reset\">"
               "<input type=\"hidden\" name=\"token\" value=\"" +
               escape(token) +
               "\"><label for=\"password\">New password (min 8 chars)</label>"
               "<input id=\"password\" name=\"password\" type=\"password\" minlength=\"8\" "
               "autocomplete=\"new-password\" required autofocus>"
               "<button type=\"submit\">Set new password</button></form>";
    return page("Choose a new password", content);
}

} // namespace corvena::server::pages
