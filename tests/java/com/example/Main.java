package com.example;

/**
 * The application of the README's starting configuration: prints what a
 * newcomer would check first (the arguments, the working directory, the
 * runtime and its heap limit) on standard output, and one line on standard
 * error, so that a run through the launcher compares with one through java.
 */
public class Main {
    public static void main(String[] args) {
        System.out.println("args=" + args.length);
        for (String a : args) System.out.println("arg=" + a);
        System.out.println("user.dir=" + System.getProperty("user.dir"));
        System.out.println("java.home=" + System.getProperty("java.home"));
        System.out.println("feature=" + Runtime.version().feature());
        System.out.println("maxMemory=" + Runtime.getRuntime().maxMemory());
        System.err.println("err line");
    }
}
