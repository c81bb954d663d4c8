// The HTTP client's wire format: which URLs it accepts, the bytes it sends,
// and how it reads a response head, hostile ones included.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/HttpRequest.h"
#include "http/HttpResponseParser.h"

namespace {

using namespace std::string_literals;
using platform::http::EqualsIgnoringCase;
using platform::http::kMaxHeaderCount;
using platform::http::kMaxHeadLine;
using platform::http::kMaxHeadSize;
using platform::http::ParseUrl;
using platform::http::RequestBytes;
using platform::http::ResponseHeadParser;
using State = ResponseHeadParser::State;

// --- URLs and requests -------------------------------------------------------

struct UrlCase {
  std::string url;
  std::string host;
  // Expected port: 80 when the URL names none, otherwise the named number with leading zeros
  // dropped, as "h:00081" gives 81.
  int port;
  std::string request;  // the exact bytes sent
};

TEST(HttpUrl, AcceptedUrlsGiveTheExactRequest) {
  const std::vector<UrlCase> cases = {
      {"http://updates.example/qv2/updates/version.txt", "updates.example", 80,
       "GET /qv2/updates/version.txt HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\n"
       "Host: updates.example\r\n\r\n"},
      {"HTTP://127.0.0.1:8080/a?b=c#fragment", "127.0.0.1", 8080,
       "GET /a?b=c HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\nHost: 127.0.0.1:8080\r\n\r\n"},
      // A port the URL names is named in Host even when it is the default.
      {"http://h:80/", "h", 80,
       "GET / HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\nHost: h:80\r\n\r\n"},
      {"http://h:00081/x", "h", 81,
       "GET /x HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\nHost: h:81\r\n\r\n"},
      {"http://my-host_1.example", "my-host_1.example", 80,
       "GET / HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\nHost: my-host_1.example\r\n\r\n"},
      {"http://h?q", "h", 80,
       "GET /?q HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\nHost: h\r\n\r\n"},
  };
  for (const UrlCase& c : cases) {
    // Names the URL in any failure, since one loop runs every case.
    SCOPED_TRACE(c.url);
    const auto url = ParseUrl(c.url);
    // ASSERT returns from the whole test on failure, so a wrongly refused URL stops the cases
    // after it instead of dereferencing an empty optional.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    // Host carries a port exactly when the URL wrote one, even ":80", and in normalized form, so
    // "h:00081" is sent as "Host: h:81".
    EXPECT_EQ(RequestBytes(*url), c.request);
  }
}

// Refused forms include other or malformed schemes, an empty host, and an empty, zero, signed,
// repeated or too large port. User information, bracketed hosts, a space, CR, LF, tab, DEL, NUL or
// byte at or above 0x80, and a 254-byte host are refused too.
TEST(HttpUrl, RefusesEverythingElse) {
  // Cases with a NUL carry the s suffix so the string keeps the bytes after it; a plain literal
  // would end at the NUL and test only the part before it.
  const std::vector<std::string> refused = {
      "",
      "http://",
      "https://h/",
      "ftp://h/",
      "http:/h/",
      "h/path",
      "http:///path",
      "http://h:/",
      "http://h:0/",
      "http://h:65536/",
      "http://h:123456/",
      "http://h:+80/",
      "http://h:80:80/",
      "http://user@h/",
      "http://user:pw@h/",
      "http://[::1]/",
      "http://h/a b",
      "http://h/a\r\nX-Injected: 1",
      "http://h/\x7f",
      "http://h/caf\xc3\xa9",
      "http://h/a\0b"s,
      "http://h\t/",
      "http://" + std::string(254, 'a') + "/",
  };
  for (const std::string& text : refused) {
    // The URL is streamed into the failure message, so a wrongly accepted one is named.
    EXPECT_FALSE(ParseUrl(text).has_value()) << text;
  }
}

// --- Response heads ----------------------------------------------------------

struct HeadCase {
  // The whole input, fed to the parser in a single call.
  std::string bytes;
  State state;
  // Status and length are compared only for kComplete cases, so refused and incomplete cases leave
  // them at these defaults.
  int status = 0;
  // -1 stands for a head without Content-Length, which the expectations keep apart from an
  // explicit length of 0.
  std::int64_t contentLength = -1;
};

// Builds an expected success; contentLength defaults to -1 for heads that send no Content-Length.
HeadCase complete(std::string bytes, int status, std::int64_t contentLength = -1) {
  return {std::move(bytes), State::kComplete, status, contentLength};
}
// Builds an expected refusal; status and length stay at their unused defaults.
HeadCase invalid(std::string bytes) { return {std::move(bytes), State::kInvalid}; }

// A head is kComplete only after the blank line of a final, non-interim head; bytes that may still
// become one stay kIncomplete, as a lone 100 Continue or a trailing CR awaiting its LF.
// Content-Length must be plain decimal within int64_t: "0009" reads as 9, 9223372036854775807 fits
// and one more does not, and a repeat passes only with an equal value. Transfer-Encoding is
// refused whatever its value, "identity" included.
TEST(HttpResponseHead, ReadsOrRefusesEachHead) {
  const std::vector<HeadCase> cases = {
      complete("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 200, 5),
      complete("HTTP/1.0 404\r\n\r\n", 404),
      complete("HTTP/1.0 503 Service  Unavailable  \r\n\r\n", 503),
      complete("HTTP/1.1 200 OK\nServer: x\n\n", 200),  // bare LF line ends
      complete("HTTP/1.1 200 OK\r\ncontent-LENGTH:7\r\n\r\n", 200, 7),
      complete("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, 0),
      complete("HTTP/1.1 200 OK\r\nContent-Length: 0009\r\n\r\n", 200, 9),
      complete("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", 200,
               9223372036854775807),
      complete("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 200, 5),
      // Names match whole, never by prefix.
      complete("HTTP/1.1 200 OK\r\nContent-Lengthy: x\r\nX-Content-Length: -1\r\n\r\n", 200),
      complete("HTTP/1.1 200 OK\r\nEmpty:\r\n\r\n", 200),
      // Interim answers before the final head are passed over.
      complete("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n", 200, 2),
      complete("HTTP/1.1 100 Continue\r\nX: a\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
               "HTTP/1.0 404 Not Found\r\n\r\n",
               404),
      {"HTTP/1.1 100 Continue\r\n\r\n", State::kIncomplete},
      {"HTTP/1.1 200 OK\r\nServer: x\r\n", State::kIncomplete},
      {"HTTP/1.1 200 OK\r\n\r", State::kIncomplete},
      {"", State::kIncomplete},
      // Not an HTTP/1.x status line with a three-digit code.
      invalid("HTTP/2 200\r\n\r\n"),
      invalid("HTTP/1.1 20 OK\r\n\r\n"),
      invalid("HTTP/1.1 2000 OK\r\n\r\n"),
      invalid("HTTP/1.1 200OK\r\n\r\n"),
      invalid("HTTP/1.1 099 Low\r\n\r\n"),
      invalid("HTTP/1.x 200 OK\r\n\r\n"),
      invalid("http/1.1 200 OK\r\n\r\n"),
      invalid("ICY 200 OK\r\n\r\n"),
      invalid("\r\nHTTP/1.1 200 OK\r\n\r\n"),
      invalid("<html>hello</html>\n"),
      // Header lines that are not header lines.
      invalid("HTTP/1.1 200 OK\r\nNoColon\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\n: no name\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nName : x\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nA: b\r\n folded: c\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nA: b\r\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\rA: b\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nA: b\0c\r\n\r\n"s),
      invalid("HTTP/1.1 200\0 OK\r\n\r\n"s),
      // Lengths two readers could read differently.
      invalid("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length: 5abc\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length: 5 5\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 6\r\n\r\n"),
      invalid("HTTP/1.1 100 Continue\r\n\r\nnot a status line\r\n\r\n"),
      // A transfer coding hides where the body ends from an HTTP/1.0 reader.
      invalid("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
      invalid("HTTP/1.1 200 OK\r\nContent-Length: 5\r\ntransfer-ENCODING: identity\r\n\r\n"),
  };
  for (const HeadCase& c : cases) {
    // PrintToString escapes CR, LF and NUL, so the trace shows exactly which bytes the case holds.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    ResponseHeadParser parser;
    parser.Feed(c.bytes);
    EXPECT_EQ(parser.state(), c.state);
    // head() is read only once the parser reports completion.
    if (c.state == State::kComplete) {
      EXPECT_EQ(parser.head().status, c.status);
      EXPECT_EQ(parser.head().contentLength, c.contentLength);
    }
  }
}

// Headers of interim 1xx heads do not carry over: the interim Content-Length of 9 and X-Interim
// are dropped, and only the final head's own Server header remains.
TEST(HttpResponseHead, KeepsOnlyTheFinalHeadOfInterimAnswers) {
  ResponseHeadParser parser;
  parser.Feed(
      "HTTP/1.1 100 Continue\r\nContent-Length: 9\r\nX-Interim: 1\r\n\r\n"
      "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n");
  ASSERT_EQ(parser.state(), State::kComplete);
  EXPECT_EQ(parser.head().status, 200);
  // -1 rather than 9, because the final head sent no Content-Length.
  EXPECT_EQ(parser.head().contentLength, -1);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parser.head().headers, (Headers{{"Server", "x"}}));
}

TEST(HttpResponseHead, KeepsHeadersInOrderWithValuesTrimmed) {
  ResponseHeadParser parser;
  // Values lose spaces and tabs at both ends but keep inner ones, so "  nginx \t" becomes "nginx";
  // names keep their sent case, and names differing only in case stay separate entries in arrival
  // order.
  parser.Feed("HTTP/1.1 200 OK\r\nServer:  nginx \t\r\nX-A:a b\r\nx-a:\t second\r\n\r\n");
  ASSERT_EQ(parser.state(), State::kComplete);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parser.head().headers,
            (Headers{{"Server", "nginx"}, {"X-A", "a b"}, {"x-a", "second"}}));
}

// However the bytes are cut, the parser takes exactly the head and leaves the
// body, and reads the same head.
TEST(HttpResponseHead, TakesTheHeadAloneAtEverySplit) {
  // The final head holds two headers, Content-Length and X, which the checks below count.
  const std::string final = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\nX: y\r\n\r\n";
  // Run once bare and once behind an interim head, so a cut can fall inside either head.
  for (const std::string& head : {final, "HTTP/1.1 100 Continue\r\n\r\n" + final}) {
    // The trailing body shows that Feed's return counts head bytes only and leaves the rest for
    // the caller.
    const std::string bytes = head + "body";
    // cut runs through bytes.size() inclusive, so both an empty first feed and an empty second
    // feed are covered.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      SCOPED_TRACE(testing::PrintToString(bytes.substr(0, cut)));
      ResponseHeadParser parser;
      std::size_t taken = parser.Feed(std::string_view(bytes).substr(0, cut));
      // The second call takes only what completes the head and nothing once complete, so the two
      // returns sum to head.size() wherever the cut falls, inside the head or in the body.
      taken += parser.Feed(std::string_view(bytes).substr(cut));
      EXPECT_EQ(parser.state(), State::kComplete);
      EXPECT_EQ(taken, head.size());
      EXPECT_EQ(parser.head().status, 200);
      EXPECT_EQ(parser.head().contentLength, 4);
      EXPECT_EQ(parser.head().headers.size(), 2u);
    }
    // Byte by byte, too: the CR of the line end may come apart from its LF.
    ResponseHeadParser parser;
    std::size_t taken = 0;
    // Summing one-byte feeds must again give exactly the head's length, with the four body bytes
    // untaken.
    for (char c : bytes) taken += parser.Feed(std::string_view(&c, 1));
    EXPECT_EQ(taken, head.size());
    EXPECT_EQ(parser.state(), State::kComplete);
  }
}

// The X line has lineLength bytes before its line end, "X: " plus lineLength - 3 letters;
// lineLength must be at least 3, or the size_t subtraction wraps.
std::string headWithLine(std::size_t lineLength) {
  return "HTTP/1.1 200 OK\r\nX: " + std::string(lineLength - 3, 'a') + "\r\n\r\n";
}

TEST(HttpResponseHead, BoundsOneLine) {
  // kMaxHeadLine counts bytes before the line end: a line of exactly that length passes and one
  // more byte fails, whether lines end in CRLF or LF alone.
  for (const bool lfOnly : {false, true}) {
    std::string fits = headWithLine(kMaxHeadLine), over = headWithLine(kMaxHeadLine + 1);
    if (lfOnly) {
      // Removes every CR, so the status line and the blank line also end in bare LF.
      std::erase(fits, '\r');
      std::erase(over, '\r');
    }
    ResponseHeadParser atLimit, pastLimit;
    atLimit.Feed(fits);
    pastLimit.Feed(over);
    EXPECT_EQ(atLimit.state(), State::kComplete) << lfOnly;
    EXPECT_EQ(pastLimit.state(), State::kInvalid) << lfOnly;
  }
  // A line that never ends is refused once it is too long, not when it ends.
  ResponseHeadParser endless;
  endless.Feed("HTTP/1.1 200 OK\r\nX: ");
  // Up to 100 feeds of 1024 bytes with no line end; the loop stops once the state leaves
  // kIncomplete, so the refusal must come while the line is still open.
  for (int i = 0; i < 100 && endless.state() == State::kIncomplete; ++i) {
    endless.Feed(std::string(1024, 'a'));
  }
  EXPECT_EQ(endless.state(), State::kInvalid);
}

TEST(HttpResponseHead, BoundsTheNumberOfHeaders) {
  // Exactly kMaxHeaderCount headers pass; one more is refused.
  for (const std::size_t count : {kMaxHeaderCount, kMaxHeaderCount + 1}) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    // Names H0, H1 and onward are distinct, so only the count can cause the refusal.
    for (std::size_t i = 0; i < count; ++i) head += "H" + std::to_string(i) + ": v\r\n";
    ResponseHeadParser parser;
    parser.Feed(head + "\r\n");
    EXPECT_EQ(parser.state(), count <= kMaxHeaderCount ? State::kComplete : State::kInvalid)
        << count;
  }
}

TEST(HttpResponseHead, BoundsTheWholeHead) {
  // Long lines, each within its own bound: only the total limits them.
  const std::string line = "X: " + std::string(kMaxHeadLine - 3, 'a') + "\r\n";
  std::string head = "HTTP/1.1 200 OK\r\n";
  while (head.size() + line.size() + 7 <= kMaxHeadSize) head += line;
  // A last header fills the head, with its blank line, to the limit exactly.
  head += "Y: " + std::string(kMaxHeadSize - head.size() - 7, 'b') + "\r\n\r\n";
  // The 7 bytes held back are "Y: ", the Y line's CRLF and the closing blank line; the loop adds X
  // lines while that much still fits, and the Y value takes the rest, landing exactly on
  // kMaxHeadSize.
  ASSERT_EQ(head.size(), kMaxHeadSize);

  ResponseHeadParser atLimit;
  atLimit.Feed(head);
  EXPECT_EQ(atLimit.state(), State::kComplete);

  ResponseHeadParser pastLimit;
  // insert changes head in place and returns it, adding one byte inside the Y value just before
  // the final CRLFs, so the head is kMaxHeadSize + 1 bytes.
  pastLimit.Feed(head.insert(head.size() - 4, "b"));
  EXPECT_EQ(pastLimit.state(), State::kInvalid);

  // Interim heads count toward the bound: endless ones cannot hold us.
  ResponseHeadParser interims;
  // Each interim head is 25 bytes and complete by itself, so no line or header bound can be what
  // refuses them.
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  std::size_t fed = 0;
  // The 2 * kMaxHeadSize cap ends the loop if the parser never refuses, turning a hang into a
  // failed expectation.
  while (interims.state() == State::kIncomplete && fed <= 2 * kMaxHeadSize) {
    fed += interim.size();
    interims.Feed(interim);
  }
  EXPECT_EQ(interims.state(), State::kInvalid);
  // The refusal must come in the feed that crosses kMaxHeadSize: more than the limit fed in total,
  // but no more than one interim past it.
  EXPECT_GT(fed, kMaxHeadSize);
  EXPECT_LE(fed, kMaxHeadSize + interim.size());
}

TEST(HttpResponseHead, TakesNothingOnceDecided) {
  ResponseHeadParser done;
  // "HTTP/1.1 200 OK\r\n\r\n" is 19 bytes, so Feed takes the head and leaves "body" untaken.
  EXPECT_EQ(done.Feed("HTTP/1.1 200 OK\r\n\r\nbody"), 19u);
  // Once complete, later bytes belong to the body and are never taken.
  EXPECT_EQ(done.Feed("more"), 0u);
  ResponseHeadParser refused;
  refused.Feed("garbage\r\n");
  // kInvalid is final: a valid head after the refusal is not taken and does not change the state.
  EXPECT_EQ(refused.Feed("HTTP/1.1 200 OK\r\n\r\n"), 0u);
  EXPECT_EQ(refused.state(), State::kInvalid);
}

// Letters compare without case, but names must match in full length, other characters must be
// equal, and bytes at or above 0x80 are not folded.
TEST(HttpHeaderName, ComparesAsciiWithoutCase) {
  EXPECT_TRUE(EqualsIgnoringCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(EqualsIgnoringCase("Content-Length", "Content-Lengt"));
  EXPECT_FALSE(EqualsIgnoringCase("Content-Length", "Content-Lengths"));
  EXPECT_FALSE(EqualsIgnoringCase("a-b", "a_b"));
  EXPECT_FALSE(EqualsIgnoringCase("\xc3\xa9", "\xc3\x89"));
}

}  // namespace
