#pragma once

#include "platform/errors.h"

namespace corvena {

// The job API's failure answers, each with one status and one code on the wire.
enum class ApiError {
    BadRequest,            // the HTTP server could not read the request
    InvalidJson,           // the body is not JSON
    InvalidIdempotencyKey, // the Idempotency-Key header cannot be a key
    InvalidParameter,      // a query parameter out of its range
    Unauthorized,          // no bearer token, or another one
    NotFound,              // no such video, file or path
    MethodNotAllowed,      // the path does not take the method
    RequestTimeout,        // the request did not arrive in time
    NotReady,              // the video's files are there once it is done
    FileUnreachable,       // the video is done, but this server cannot read its file
    BodyTooLarge,          // a body larger than the server takes
    RangeNotSatisfiable,   // a Range outside the file
    InvalidRequest,        // JSON that is no video request
    IdempotencyKeyReused,  // a key sent again with another request
    QueueFull,             // too many videos waiting or being made
    TooManyStreams,        // too many downloads and event streams at once
    HeadersTooLarge,       // headers larger than the server takes
    Internal,              // the server's own fault
    Busy,                  // the server takes no more connections now
    StoreUnavailable,      // the job store cannot be read or written
};

struct ApiAnswer {
    int status;
    const char* code; // the body's error.code
};

// The status and code a failure is answered with.
ApiAnswer apiAnswer(ApiError error);

// The answer to a service's failure, by its code: the client's mistakes are 4xx, a store that
// cannot take the job (busy, full) is 503, anything else is the server's fault.
ApiError apiErrorOf(ErrorCode code);

// The answer to a refusal the HTTP server makes itself, by the status it chose.
ApiError apiErrorOfStatus(int status);

} // namespace corvena
