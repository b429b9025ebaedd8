// The test launcher's release sequence (set by the build), linked in place of the
// product's.
#include "selfupdate/build_sequence.cpp"
