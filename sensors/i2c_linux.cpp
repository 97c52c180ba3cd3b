/* i2c_linux.cpp -- placeholder until its module is built. */
