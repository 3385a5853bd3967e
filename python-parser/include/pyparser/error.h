// The syntax error value that the lexer and the parser return.
#ifndef PYPARSER_ERROR_H_
#define PYPARSER_ERROR_H_

#include <string>

#include "pyparser/token.h"

namespace pyparser {

// The first syntax error found in a text: a message of our own wording and the
// byte range it is about. Callers print it as
// MESSAGE + " at byte range " + START + ".." + END.
struct SyntaxError {
  std::string message;
  TextRange range;

  // "MESSAGE at byte range START..END".
  std::string to_string() const;
};

}  // namespace pyparser

#endif  // PYPARSER_ERROR_H_
