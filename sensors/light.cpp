/* light.cpp -- placeholder until its module is built. */
