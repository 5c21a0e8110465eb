// SPDX-License-Identifier: Apache-2.0
// The exception classes of the class library: every failure carries its message text exactly.
#pragma once

#include <exception>
#include <string>
#include <utility>

// Base of every error the project raises. Message() is the text exactly as raised.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

#define KALVO_EXCEPTION(Name, Base) \
  class Name : public Base {        \
   public:                          \
    using Base::Base;               \
  }

KALVO_EXCEPTION(EInvalidCast, Exception);    // invalid type conversion of objects or values
KALVO_EXCEPTION(EConvertError, Exception);   // text that does not convert to the wanted type
KALVO_EXCEPTION(EDatabaseError, Exception);  // the dataset layer and the databases
// The two database failures a page expects and can explain in plain words (the rest it can't):
KALVO_EXCEPTION(EDbKeyViolation, EDatabaseError);   // a row with that unique key exists already
KALVO_EXCEPTION(EDbRecordChanged, EDatabaseError);  // changed or deleted by another user meanwhile
// The database can't be reached (down, refusing, connection lost), or every pooled connection
// stayed lent (busy); the message is meant for the page and names nothing of the server.
KALVO_EXCEPTION(EDatabaseUnavailable, EDatabaseError);
KALVO_EXCEPTION(EDatabaseBusy, EDatabaseUnavailable);
KALVO_EXCEPTION(EListError, Exception);       // list and collection index out of bounds
KALVO_EXCEPTION(EComponentError, Exception);  // bad component names, ownership misuse
KALVO_EXCEPTION(EPropertyError, Exception);   // unknown or read-only published property
KALVO_EXCEPTION(EClassNotFound, Exception);   // a class name unknown to the class registry
KALVO_EXCEPTION(EReadError, Exception);       // malformed form file: names the file, line and name
KALVO_EXCEPTION(EResNotFound, Exception);     // an embedded resource that does not exist
