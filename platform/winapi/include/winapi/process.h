// Processes, tokens and privileges, power, language.
#pragma once
