// The video site's search definitions as defpatch leaves them in the
// section [SEARCHDEF-YouTube]: the values of its four keys, written once for
// every test (and apart from the patcher's own table, which they check).
// Literals, so that a test can join them into the lines of a file.
#ifndef TESTS_SUPPORT_SEARCH_DEFINITIONS_H_
#define TESTS_SUPPORT_SEARCH_DEFINITIONS_H_

#define NEW_QUERY_URL \
  "https://www.youtube.com/results?search_query=[QUERY:UTF8]"
#define NEW_RES2_URL "www.youtube.com/results?(*&)sp=*"
#define NEW_NEXTPAGE1 "www.youtube.com/results?(*&)search_query=*"
#define NEW_NEXTPAGE2 "www.youtube.com/results?(*&)sp=*"

#endif  // TESTS_SUPPORT_SEARCH_DEFINITIONS_H_
