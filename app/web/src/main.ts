import { nativeBridge } from './bridge';
import { NotesApp } from './notes_app';

const root = document.getElementById('app');
if (root) void new NotesApp(root, nativeBridge()).start();
