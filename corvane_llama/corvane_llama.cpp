// The model engine wrapper over llama.cpp. Its exported C functions arrive with the model runtime.
