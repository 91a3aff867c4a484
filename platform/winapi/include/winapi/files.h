// Files, folders, the current directory, module paths and file times.
#pragma once
