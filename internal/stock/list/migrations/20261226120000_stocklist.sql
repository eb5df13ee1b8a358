-- why: the list of rests owns no data: it reads everything from the stock area, and its schema
-- holds only the SQL code that orders and names what the list shows.
create schema stocklist;
