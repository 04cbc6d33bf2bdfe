/*
 * Parses the XML file named in argument one and pretty-prints it to stdout; a failed load prints
 * nothing and returns 1.
 */
#include <tinyxml.h>
#include <cstdio>
#include <string>
int main(int c, char** v){ TiXmlDocument d; if(!d.LoadFile(v[1])) return 1; TiXmlPrinter p; d.Accept(&p); fputs(p.CStr(), stdout); }
