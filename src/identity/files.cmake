# Sign-in and the first-run onboarding.
include(identity/signin.cmake OPTIONAL)
include(identity/onboarding.cmake OPTIONAL)
