/*
 * Keeps one process-wide factory pointer, atomic so that threads may swap it while others call it;
 * it never holds null, so CreateVectorizer calls it directly.
 */
#include "text/zvTextVectorizer.h"

#include <atomic>

namespace {

TRef<TVectorizer> NoVectorizer() {
    return {};
}

std::atomic<TVectorizerFactory> gFactory{NoVectorizer};

} // namespace

TRef<TVectorizer> CreateVectorizer() {
    return gFactory.load()();
}

TVectorizerFactory SetVectorizerFactory(TVectorizerFactory factory) {
    return gFactory.exchange(factory ? factory : NoVectorizer);
}

void InitTextVectorizer() {
    gFactory = NoVectorizer;
}

void DoneTextVectorizer() {
    gFactory = NoVectorizer;
}
