# The AI summary service.
list(APPEND QUORVINA_CXX ai/AIHelper.h ai/AIHelper.cpp)

# Where the three services live and the model each is asked for, fixed per build. A base
# address must be https; plain http is accepted for a loopback host only.
set(QUORVINA_OPENAI_BASE_URL "https://api.openai.com" CACHE STRING
  "AI summaries: base address of the OpenAI chat completions service")
set(QUORVINA_GEMINI_BASE_URL "https://generativelanguage.googleapis.com" CACHE STRING
  "AI summaries: base address of the Google Gemini service")
set(QUORVINA_CLAUDE_BASE_URL "https://api.anthropic.com" CACHE STRING
  "AI summaries: base address of the Anthropic messages service")
set(QUORVINA_OPENAI_MODEL "gpt-3.5-turbo" CACHE STRING "AI summaries: the OpenAI model")
set(QUORVINA_GEMINI_MODEL "gemini-pro" CACHE STRING "AI summaries: the Gemini model")
set(QUORVINA_CLAUDE_MODEL "claude-3-haiku-20240307" CACHE STRING "AI summaries: the Anthropic model")

set(ai_definitions)
foreach(setting OPENAI_BASE_URL GEMINI_BASE_URL CLAUDE_BASE_URL OPENAI_MODEL GEMINI_MODEL CLAUDE_MODEL)
  string(REPLACE "\\" "\\\\" value "${QUORVINA_${setting}}")
  string(REPLACE "\"" "\\\"" value "${value}")
  list(APPEND ai_definitions "QUORVINA_${setting}=\"${value}\"")
endforeach()
set_source_files_properties(ai/AIHelper.cpp PROPERTIES COMPILE_DEFINITIONS "${ai_definitions}")
